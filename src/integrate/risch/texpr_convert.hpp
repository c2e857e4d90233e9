#pragma once
// Expressions of the pool as elements of one tower level Q(x)(θ). θ is matched
// by id only. Absent means "not a rational function of x and θ with rational
// coefficients" (or nested too deeply to walk), never an error.
#include <optional>

#include "integrate/risch/texpr.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool);

// Back to expressions, θ written as the expression `theta` (the generator's
// call): Σ c_i·θ^i, and a quotient of two of those.
ExprId tower_poly_to_expr(const TPoly& p, ExprId x, ExprId theta, ExprPool& pool);
ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool);

}  // namespace quorvane
