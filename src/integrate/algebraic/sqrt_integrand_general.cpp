// ∫ B·√P for P of degree 3 or more: the algebraic part first (exactly over
// Q(x), then through the square-root weight's own equation with a numeric
// probe), then the logarithmic part on y² = P, which alone can decide
// between an elementary answer and a proof that there is none.
#include <algorithm>
#include <string>

#include "integrate/algebraic/curve_genus_one.hpp"
#include "integrate/algebraic/sqrt_integrand.hpp"
#include "integrate/algebraic/sqrt_integrand_probe.hpp"
#include "integrate/algebraic/sqrt_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower_utils.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// Largest degree of P and of B's numerator and denominator that the two
// equations are set up for: their gcds and systems grow with it, and the
// ansatz of either solver stops near this degree anyway.
constexpr int64_t kMaxDegree = 512;

IntegrationError refusal(std::string_view why) { return IntegrationError::not_implemented(std::string(why)); }

ExprId algebraic_part(const QPoly& num, const QPoly& den, ExprId b, ExprId g, ExprId x, ExprPool& pool,
                      std::vector<RewriteStep>& steps) {
  const ExprId coefficient = qfrac_to_expr(num, den, x, pool);
  const ExprId F = pool.mul({coefficient, g});
  push_step(steps, RewriteStep{"alg_integral_part_sqrt", b, F, {}});
  return F;
}

}  // namespace

std::expected<ExprId, IntegrationError> sqrt_general_route(ExprId b, ExprId p, ExprId g, ExprId x, ExprPool& pool,
                                                           std::vector<RewriteStep>& steps) {
  const auto pq = expr_to_qpoly(p, x, pool);
  if (!pq) return std::unexpected(refusal("radicand P is not a polynomial in the variable"));
  auto weight = expr_to_qpoly_pair(b, x, pool);
  if (weight) weight->second = qpoly_trimmed(std::move(weight->second));
  if (!weight || weight->second.empty()) return std::unexpected(refusal("weight B is not a rational function"));
  const auto& [bn, bd] = *weight;
  if (qpoly_degree(*pq) < 3) return std::unexpected(refusal("expected deg P ≥ 3 here"));
  if (std::max({qpoly_degree(*pq), qpoly_degree(bn), qpoly_degree(bd)}) > kMaxDegree) {
    return std::unexpected(refusal("∫ B·sqrt(P) with P or B of degree above 512 is not attempted"));
  }

  // b′ + (P′/2P)·b = B over Q(x): an exact solution is checked by substitution.
  const QPoly dp = qpoly_derivative(*pq);
  const RdeOutcome exact = solve_rational_rde(dp, qpoly_scale(*pq, mpq_class(2)), bn, bd);
  if (const auto* s = std::get_if<RdeSolved>(&exact)) return algebraic_part(s->numerator, s->denominator, b, g, x, pool, steps);
  const RdeOutcome weighted = solve_sqrt_rde(*pq, bn, bd);
  if (const auto* s = std::get_if<RdeSolved>(&weighted)) {
    std::vector<RewriteStep> probe_steps;
    const ExprId F = algebraic_part(s->numerator, s->denominator, b, g, x, pool, probe_steps);
    if (numeric_probe(F, {RatFn{}, RatFn::make(bn, bd)}, *pq, x, pool)) {
      extend_steps(steps, std::move(probe_steps));
      return F;
    }
  }
  if (qpoly_degree(qpoly_gcd(*pq, dp)) > 0) return std::unexpected(refusal("non-squarefree radicand at deg ≥ 3"));
  // Genus one: the logarithmic part when the residue divisor is torsion and
  // its logarithm is built and checked; a decline there proves nothing.
  if (const auto F = genus1_elliptic_log(*pq, {RatFn{}, RatFn::make(bn, bd)}, x, g, pool)) {
    push_step(steps, RewriteStep{"genus1_elliptic_log", b, *F, {}});
    return *F;
  }
  if (qpoly_degree(*pq) <= 4) {
    return std::unexpected(refusal(
        "the logarithmic part of ∫ B·sqrt(P) on y² = P of genus one was tried: no logarithm of a torsion residue "
        "divisor over Q was found and checked, which is no proof that none exists"));
  }
  // Without the residue divisor of B·√P on y² = P there is neither a
  // logarithmic part nor a proof that none exists: an unsolved equation for
  // the algebraic part alone proves nothing.
  return std::unexpected(refusal(
      "the logarithmic part of ∫ B·sqrt(P) on y² = P (deg P ≥ 3) is not analysed: its residue divisor is not computed, "
      "so neither a logarithmic part nor a proof that none exists is available"));
}

}  // namespace quorvane
