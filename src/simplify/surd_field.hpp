#pragma once
// Exact arithmetic on constants built from rationals and square roots of
// rationals (√2·√2 − 2, 4(√2 − 1)(√2 + 1) − 4, √−3·√−3 + 3): they are
// computed in the field that the square roots of −1 and of the primes
// involved generate, where the products of distinct roots are linearly
// independent, so a value is zero exactly when every coordinate is. Floating
// point sees such a zero as a rounding error of either sign.
//
// This is the first, cheap stage of algebraic_constant_is_zero
// (simplify/algebraic_zero.hpp), which is the zero test engines ask.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Whether c is zero; none when c holds anything else (a symbol, a float, a
// nested or higher root, a reciprocal of an irrational value) or passes the
// size caps.
std::optional<bool> surd_value_is_zero(ExprId c, const ExprPool& pool);

}  // namespace quorvane
