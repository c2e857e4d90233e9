/*
 * Integrates a coefficient a + b·√p times a power of an exponential by splitting it into two
 * independent rational equations, one for the part without the root and one for the factor of √p.
 * Both must be solved before the answer is assembled, and a failure of either ends the term.
 */
#include "integrate/risch/exponential/sqrt_case.hpp"

#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/fields/sqrt_ext.hpp"
#include "integrate/risch/tower/utils.hpp"

namespace quorvane {

std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_sqrt(const ExpRadicalTerm& t, ExprPool& pool,
                                                                          std::vector<RewriteStep>& steps) {
  const auto radical = exp_term_radical(t, pool);
  // Only square roots fit the two-part form; a radical of another order is left to the stages that
  // follow.
  if (!radical || radical->n != 2) return std::nullopt;
  const QPoly& p = radical->p;
  const auto E = sqrt_elem_from_expr(t.rest, p, t.x, pool);
  if (!E) return std::nullopt;

  const QPoly W = qpoly_scale(t.deta, rational_from_i64(t.k));
  // The product W·p is formed below, so its size is checked first and an oversized one declines.
  if (!qpoly_product_fits(W, p)) return std::nullopt;
  // Turns a solver outcome into a solution or an error: undecided becomes NotImplemented, no
  // solution becomes the proof.
  const auto solution = [&](const RdeOutcome& r) -> std::expected<RdeSolved, IntegrationError> {
    if (const auto* u = std::get_if<RdeUndecided>(&r))
      return std::unexpected(undecided_rde_error(u->reason, exp_radical_context(t, pool)));
    if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(exp_radical_no_solution(t, p, 2, pool));
    return std::get<RdeSolved>(r);
  };
  // u' + W·u = a.
  const auto u = solution(solve_rational_rde_poly(W, E->a_num, E->a_den));
  if (!u) return std::unexpected(u.error());
  // v' + (2·W·p + p')/(2p)·v = b.
  const QPoly F_num = qpoly_add(qpoly_scale(qpoly_mul(W, p), mpq_class(2)), qpoly_derivative(p));
  const auto v = solution(solve_rational_rde(F_num, qpoly_scale(p, mpq_class(2)), E->b_num, E->b_den));
  if (!v) return std::unexpected(v.error());

  std::vector<ExprId> terms;
  // A part that is zero is left out, and when both are zero Y falls back to 0.
  if (!qpoly_trimmed(u->numerator).empty()) terms.push_back(qfrac_to_expr(u->numerator, u->denominator, t.x, pool));
  if (!qpoly_trimmed(v->numerator).empty()) {
    const ExprId V = qfrac_to_expr(v->numerator, v->denominator, t.x, pool);
    const ExprId s = radical->root.power(1, pool);
    terms.push_back(pool.mul({V, s}));
  }
  const ExprId Y = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId piece = coeff_mul(t.kappa, coeff_mul(Y, t.theta_k, pool), pool);
  push_step(steps, RewriteStep{"risch_exp_sqrt_poly", t.c, piece, {}});
  return piece;
}

}  // namespace quorvane
