#pragma once
// The polynomial shortcut of differentiation: an expression that is a
// polynomial in the variable with integer coefficients is differentiated as a
// coefficient list and comes back in expanded form.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// The expanded derivative when e is an integer polynomial in var, else none.
// The integer-polynomial layer is not linked in yet, so this answers none and
// every expression takes the rule-by-rule path.
std::optional<ExprId> univariate_poly_derivative(ExprId e, ExprId var, ExprPool& pool);

}  // namespace quorvane
