#pragma once
// The exact zero test of constants built from rationals and square roots of
// rationals (√2·√2 − 2, 4(√2 − 1)(√2 + 1) − 4): they are computed in the field
// that the square roots of −1 and of the primes involved generate, where the
// products of distinct roots are linearly independent, so a value is zero
// exactly when every coordinate is. Floating point sees such a zero as a
// rounding error of either sign.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Whether c is zero; none when c holds anything else (a symbol, a float, a
// nested or higher root, a reciprocal of an irrational value) or passes the
// size caps.
std::optional<bool> surd_is_zero(ExprId c, const ExprPool& pool);

// Whether an expression free of the integration variable is zero: decided
// exactly by surd_is_zero where it applies; else proved zero (never proved
// nonzero) by expanding with (√u)² = u, which holds for every u, so that
// √(b² + c²)² − b² − c² is seen for what it is; none when undecided.
std::optional<bool> constant_is_zero(ExprId c, ExprPool& pool);

}  // namespace quorvane
