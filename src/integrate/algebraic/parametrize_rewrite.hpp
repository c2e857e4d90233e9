#pragma once
// An integrand carried into a new variable: x → X, and the half-integer
// powers of the radicand P → integer powers of what stands for √P. Anything
// else that holds x (another radical, another function of x, a symbolic
// exponent) makes the rewriting fail.
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// e = P/Q as rational functions of x (compared after cross-multiplying); a
// constant e never matches.
bool matches_rational_function(ExprId e, ExprId x, const QPoly& p, const QPoly& q, const ExprPool& pool);

// Under R^(1/n) = root (·cofactor), R = num/den: x → X and R^(p/q) →
// root^(n·p/q) (·cofactor^(n·p/q)) where q divides n·p.
struct RadicalSubstitution {
  int64_t index;
  QPoly num, den;
  ExprId root;
  std::optional<ExprId> cofactor;
  ExprId big_x;
};
std::optional<ExprId> rewrite_radical(ExprId e, ExprId x, const RadicalSubstitution& sub, ExprPool& pool);

// x → X and P^(k/2) → S^k.
std::optional<ExprId> rewrite_sqrt_single(ExprId e, ExprId x, const QPoly& p, ExprId s, ExprId big_x, ExprPool& pool);
// x → X and P^(k/2) → S1^k·S2^k, the two factors kept apart in every power,
// so that a placeholder factor can be substituted by itself afterwards.
std::optional<ExprId> rewrite_sqrt_split(ExprId e, ExprId x, const QPoly& p, ExprId s1, ExprId s2, ExprId big_x,
                                         ExprPool& pool);

}  // namespace quorvane
