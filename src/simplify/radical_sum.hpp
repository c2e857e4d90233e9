#pragma once
// Sums of rational multiples of products of rational powers of positive
// rationals whose coefficients cancel product by product (2·2^(−1/2) − √2,
// 2^(4/3) − 2·2^(1/3)): exactly zero, with no ball.
//
// A stage of algebraic_constant_is_zero (simplify/algebraic_zero.hpp), which
// is the zero test engines ask.
#include "kernel/pool.hpp"

namespace quorvane {

// True when id is such a sum; false means only not shown.
bool radical_sum_cancels(const ExprPool& pool, ExprId id);

}  // namespace quorvane
