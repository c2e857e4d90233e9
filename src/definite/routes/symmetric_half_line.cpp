/*
 * Reduces a half-line integral from or to zero to one over the whole line. It fixes the
 * orientation from the bounds, proves the integrand even by exact polynomial arithmetic, and hands
 * the original integrand to the residue route. A value is halved and signed, and a divergence
 * becomes an error result.
 */
#include "definite/routes/symmetric_half_line.hpp"

#include "definite/base/real_line_helpers.hpp"
#include "definite/routes/residue_route.hpp"
#include "integrate/expr/predicates.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

bool is_zero(ExprId e, const ExprPool& pool) {
  const auto* z = std::get_if<node::Integer>(&pool.node(e));
  return z && z->value.inner == 0;
}

// +1 for ∞, −1 for −∞, 0 otherwise.
int infinity_sign(ExprId e, ExprPool& pool) {
  if (!is_infinite(e, pool)) return 0;
  return e == pool.pos_infinity() ? 1 : -1;
}

}  // namespace

std::optional<IntegrationResult> symmetric_half_line(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  // The orientation: +1 when the integral runs over [0, ∞) or (−∞, 0] upward.
  int sign = 0;
  if (is_zero(a, pool) && infinity_sign(b, pool) != 0) sign = infinity_sign(b, pool);
  else if (is_zero(b, pool) && infinity_sign(a, pool) != 0) sign = -infinity_sign(a, pool);
  if (sign == 0) return std::nullopt;
  auto pair = expr_to_qpoly_pair(f, x, pool);
  if (!pair) pair = expr_to_qpoly_pair(simplify(f, pool).value, x, pool);
  // A zero denominator must stop here, since it would make both sides of the evenness test zero.
  if (!pair || qpoly_trimmed(pair->second).empty()) return std::nullopt;
  const auto& [n, d] = *pair;
  if (!qpoly_product_fits(n, d)) return std::nullopt;
  // Cross-multiplied f(−x) = f(x), which needs no reduced fraction: x/(x³ + x) passes.
  if (qpoly_mul(reflect_poly(n), d) != qpoly_mul(n, reflect_poly(d))) return std::nullopt;
  ResidueRouteOutcome route = residue_route(f, x, pool);
  if (auto* dv = std::get_if<ResidueRouteDivergent>(&route))
    return IntegrationResult{IntegrationError::not_implemented(
        "divergent integral: the integrand is even, so the half-line integral exists exactly when the integral "
        "over the real line does, and " +
        dv->reason)};
  auto* v = std::get_if<ResidueRouteValue>(&route);
  if (!v) return std::nullopt;
  // For 1/(1 + x²) the route gives π, so [0, ∞) yields π/2 and the reversed bounds −π/2.
  const ExprId half = simplify(pool.mul({pool.rational_i32(sign, 2), v->value}), pool).value;
  return IntegrationResult{DerivedExpr{{RewriteStep{"residue_theorem", f, half, {}}}, half}};
}

}  // namespace quorvane
