/*
 * Maps the integral of a rational function over a half line onto t between 0 and 1, or reports
 * divergence from the degrees alone. The fraction is reduced, substituted, multiplied by the
 * Jacobian and reduced again; the sign returned with it restores the direction of integration. An
 * empty result means that the method does not apply, not that the integral diverges.
 */
#include "definite/half_line.hpp"

#include <fmt/format.h>

#include "eval/evaluate.hpp"
#include "definite/enclosure.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::optional<std::variant<HalfLineIntegrand, HalfLineDivergent>> half_line_integrand(ExprId f, ExprId x, ExprId a,
                                                                                       ExprId b, ExprPool& pool) {
  const bool a_inf = is_infinite(a, pool), b_inf = is_infinite(b, pool);
  // Exactly one bound must be infinite; a finite interval or the whole line gets no result.
  if (a_inf == b_inf) return std::nullopt;
  const ExprId inf_bound = a_inf ? a : b, end = a_inf ? b : a;
  ExactBindings none;
  auto c = eval_exact(end, pool, none);
  if (!c) return std::nullopt;
  auto pair = expr_to_qpoly_pair(f, x, pool);
  if (!pair) pair = expr_to_qpoly_pair(simplify(f, pool).value, x, pool);
  if (!pair) return std::nullopt;
  QPoly n = qpoly_trimmed(pair->first), d = qpoly_trimmed(pair->second);
  if (d.empty()) return std::nullopt;
  if (!n.empty()) {
    const QPoly g = qpoly_gcd(n, d);
    if (qpoly_degree(g) >= 1) {
      n = qpoly_quo(n, g);
      d = qpoly_quo(d, g);
    }
  }
  const int64_t dn = qpoly_degree(n), dd = qpoly_degree(d);
  // Convergence at infinity needs a degree gap of at least 2: 1/x has gap 1 and diverges, 1/x²
  // passes. A zero numerator is exempt.
  if (!n.empty() && dd - dn < 2)
    return HalfLineDivergent{fmt::format(
        "the rational integrand decays like x^({}) at infinity (deg = {} and {}), so its integral over a half line "
        "diverges",
        dn - dd, dd, dn)};
  const bool upward_to_plus = inf_bound == pool.pos_infinity();
  // x = c − 1 + 1/t toward +∞, x = c + 1 − 1/t toward −∞; dx = ∓dt/t², t from 1 down to 0.
  const ExprId t = pool.symbol("__half_line_t", Domain::Real);
  const ExprId inv_t = pool.pow(t, pool.integer_i64(-1));
  const mpq_class shift_value = upward_to_plus ? mpq_class(*c - 1) : mpq_class(*c + 1);
  const ExprId shift = pool.from_rational(shift_value);
  const ExprId xt = pool.add({shift, upward_to_plus ? inv_t : pool.mul({pool.integer_i64(-1), inv_t})});
  const ExprId fn = rational_function_expr(n, d, x, pool);
  const ExprId mapped = pool.mul({subs(fn, SubsMap{{x, xt}}, pool), pool.pow(t, pool.integer_i64(-2))});
  auto tp = expr_to_qpoly_pair(mapped, t, pool);
  if (!tp) return std::nullopt;
  QPoly tn = qpoly_trimmed(tp->first), td = qpoly_trimmed(tp->second);
  if (td.empty()) return std::nullopt;
  if (!tn.empty()) {
    // Cancelling the common powers of t removes the apparent pole that the factor t⁻² puts at t =
    // 0: for 1/x² from 1 to ∞, x = 1/t gives t²·t⁻² = 1.
    const QPoly g = qpoly_gcd(tn, td);
    if (qpoly_degree(g) >= 1) {
      tn = qpoly_quo(tn, g);
      td = qpoly_quo(td, g);
    }
  }
  // ∫_c^∞ = ∫_0^1 g dt; ∫_{−∞}^c = ∫_0^1 g dt as well (both orientations flip together).
  const int sign = a_inf ? (upward_to_plus ? -1 : 1) : (upward_to_plus ? 1 : -1);
  return HalfLineIntegrand{rational_function_expr(tn, td, t, pool), t, sign};
}

}  // namespace quorvane
