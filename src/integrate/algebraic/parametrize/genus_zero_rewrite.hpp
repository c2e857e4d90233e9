#pragma once
// An integrand carried into the parameter t of a radical R^(1/n): x → X(t),
// and R^(p/q) → t^(n·p/q) where q divides n·p. Anything else that holds x
// (another radical, another function of x, a symbolic exponent) makes the
// rewriting fail.
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// R = num/den as rational functions of x; root stands for R^(1/n).
struct RadicalSubstitution {
  int64_t index;
  QPoly num, den;
  ExprId root;
  ExprId big_x;
};
std::optional<ExprId> rewrite_radical(ExprId e, ExprId x, const RadicalSubstitution& sub, ExprPool& pool);

}  // namespace quorvane
