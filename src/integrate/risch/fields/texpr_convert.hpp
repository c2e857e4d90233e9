#pragma once
// Expressions of the pool as elements of one tower level Q(x)(θ). θ is matched
// by id only. Absent means "not a rational function of x and θ with rational
// coefficients" (or nested too deeply to walk), never an error.
#include <optional>
#include <vector>

#include "integrate/risch/fields/texpr.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool);

// Σ c_i·θ^i over i < n, where coefficient(i) writes c_i (none when it is
// zero): θ itself for i = 1, a factor 1 left out, 0 when every c_i is zero.
template <class Coefficient>
ExprId theta_polynomial_to_expr(size_t n, ExprId theta, ExprPool& pool, Coefficient coefficient) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < n; ++i) {
    const std::optional<ExprId> c = coefficient(i);
    if (!c) continue;
    if (i == 0) {
      terms.push_back(*c);
      continue;
    }
    const ExprId power = i == 1 ? theta : pool.pow(theta, pool.integer_i64(int64_t(i)));
    terms.push_back(*c == pool.integer_i32(1) ? power : pool.mul({*c, power}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// Back to expressions, θ written as the expression `theta` (the generator's
// call): Σ c_i·θ^i, and a quotient of two of those.
ExprId tower_poly_to_expr(const TPoly& p, ExprId x, ExprId theta, ExprPool& pool);
ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool);

}  // namespace quorvane
