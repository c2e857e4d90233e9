#pragma once
// Numeric cross-check of a limit found symbolically: float probes of f near a
// finite point may refute the value (never confirm it). Polynomials, inputs
// with other symbols and points that are not finite floats are not checked.
#include "calculus/limit.hpp"

namespace quorvane {

// False when the numbers contradict L.
bool limit_numeric_check(ExprId f, ExprId x, ExprId point, LimitDirection dir, ExprId value, ExprPool& pool);

}  // namespace quorvane
