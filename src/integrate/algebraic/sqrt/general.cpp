// ∫ B·√P for P of degree 3 or more: the algebraic part first (exactly over
// Q(x), then through the square-root weight's own equation with a numeric
// probe), then the logarithmic part on y² = P, which alone can decide
// between an elementary answer and a proof that there is none.
#include <algorithm>
#include <string>

#include "integrate/algebraic/curves/coates_log.hpp"
#include "integrate/algebraic/curves/find_order.hpp"
#include "integrate/algebraic/curves/genus_one.hpp"
#include "integrate/algebraic/curves/hermite.hpp"
#include "integrate/algebraic/curves/jacobian_torsion.hpp"
#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/genus_zero.hpp"
#include "integrate/algebraic/sqrt/integrand.hpp"
#include "integrate/algebraic/sqrt/probe.hpp"
#include "integrate/algebraic/sqrt/rde.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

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

// P is squarefree here: the genus of y² = P is ⌊(deg P − 1)/2⌋.
std::string genus_note(int64_t degree) {
  return "on y² = P, deg P = " + std::to_string(degree) + " squarefree ⇒ genus " + std::to_string((degree - 1) / 2);
}

std::string genus_one_suffix(int64_t degree) {
  if ((degree - 1) / 2 >= 2) return {};
  return ".  This is not the genus-≥2 Coates gap: a genus-1 curve reaches this deg P ≥ 3 fallback only when the "
         "genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) have already declined";
}

// Trager's criterion on the places with algebraic residues: all over rational
// points, or one place of degree 2.
TragerVerdict trager_verdict(const QPoly& P, const CertifiedResidueDivisor& divisor) {
  const bool rational_points = std::all_of(divisor.conjugates.begin(), divisor.conjugates.end(),
                                           [](const ConjugateResidue& c) { return c.degree == 1; });
  return rational_points ? trager_rational_places(P, divisor.places, divisor.conjugates)
                         : trager_quadratic_place(P, divisor.places, divisor.conjugates);
}

// Genus two and more, rational residues only: the torsion test on the
// Jacobian, then for a torsion divisor the logarithm of Coates' function on
// the remainder of the Hermite reduction, with the algebraic part added back.
std::expected<ExprId, IntegrationError> torsion_logarithmic_part(const QPoly& P, const std::vector<RatFn>& integrand,
                                                                 const ResidueDivisor& places, ExprId g, ExprId x,
                                                                 ExprPool& pool, std::vector<RewriteStep>& steps) {
  const int64_t degree = qpoly_degree(P);
  const auto verdict = jacobian_torsion_order(2, P, places, {});
  if (!verdict) return std::unexpected(verdict.error());
  if (verdict->tag == TorsionVerdict::Tag::NonTorsion)
    return std::unexpected(
        IntegrationError::non_elementary("residue divisor is non-torsion (FIND-ORDER): no elementary log part"));
  if (verdict->tag == TorsionVerdict::Tag::Undecided) {
    return std::unexpected(refusal("NotDecided: residue divisor " + genus_note(degree) +
                                   ": FIND-ORDER could not decide whether the divisor is torsion, so elementarity is "
                                   "unknown"));
  }
  // The residues of the Hermite remainder are those of the integrand.
  const auto reduced = hermite_reduce_curve(2, P, integrand);
  std::vector<RewriteStep> local;
  const auto log_part = genus2_coates_torsion_log(P, places, verdict->order, reduced ? reduced->h : integrand, x,
                                                  pool, local);
  const bool algebraic = reduced && std::any_of(reduced->g.begin(), reduced->g.end(),
                                                [](const RatFn& c) { return !c.is_zero(); });
  if (log_part && !algebraic) {
    extend_steps(steps, std::move(local));
    return *log_part;
  }
  if (log_part) {
    const ExprId G = algebraic_part_to_expr(reduced->g, g, x, pool);
    const ExprId F = simplify(pool.add({G, *log_part}), pool).value;
    if (numeric_probe(F, integrand, P, x, pool)) {
      extend_steps(steps, std::move(local));
      return F;
    }
  }
  return std::unexpected(refusal(
      "NotDecided: torsion logarithmic part " + genus_note(degree) + ": the residue divisor is torsion (FIND-ORDER order " +
      std::to_string(verdict->order) +
      "), but the Coates construction did not yield a gate-verified antiderivative in the handled scope (odd-degree/"
      "imaginary model only, or the constructed argument failed the d/dx F = B·√P check)"));
}

// The logarithmic part on y² = P once no algebraic part b·√P was accepted:
// non-elementarity only from the certified-complete residue divisor.
std::expected<ExprId, IntegrationError> logarithmic_part(const QPoly& P, const QPoly& bn, const QPoly& bd,
                                                         bool rde_proved_unsolvable, ExprId g, ExprId x,
                                                         ExprPool& pool, std::vector<RewriteStep>& steps) {
  const int64_t degree = qpoly_degree(P);
  const std::vector<RatFn> integrand{RatFn{}, RatFn::make(bn, bd)};
  auto divisor = certified_residue_divisor(2, P, integrand);
  if (!divisor) return std::unexpected(divisor.error());
  if (divisor->status != DivisorStatus::Complete) {
    return std::unexpected(refusal(
        "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is outside "
        "the enumerated scope) — no verdict is safe on a partial divisor"));
  }
  if (!divisor->conjugates.empty()) {
    if (trager_verdict(P, *divisor) == TragerVerdict::NonTorsion) {
      return std::unexpected(IntegrationError::non_elementary(
          "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part"));
    }
    return std::unexpected(refusal("logarithmic part with algebraic residues " + genus_note(degree) +
                   ": not decided (a torsion log part is not yet emittable on this route, or the residue tower is out "
                   "of the handled scope — non-Galois tower / base degree ≥ 3)" +
                   genus_one_suffix(degree)));
  }
  if (!divisor->places.empty()) {
    if ((degree - 1) / 2 >= 2) return torsion_logarithmic_part(P, integrand, divisor->places, g, x, pool, steps);
    // Genus one: the logarithm was tried before; a divisor of infinite order
    // on the elliptic curve still proves that none exists.
    if (find_order(2, P, divisor->places).tag == TorsionVerdict::Tag::NonTorsion)
      return std::unexpected(
          IntegrationError::non_elementary("residue divisor is non-torsion (FIND-ORDER): no elementary log part"));
    return std::unexpected(refusal(
        "the logarithmic part of ∫ B·sqrt(P) on y² = P (deg P ≥ 3) is not found: its residue divisor has only "
        "rational residues and is torsion or undecided (FIND-ORDER), but no checked logarithm was built, so neither "
        "a logarithmic part nor a proof that none exists is available"));
  }
  if (rde_proved_unsolvable) {
    return std::unexpected(IntegrationError::non_elementary(
        "∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete empty residue divisor) and no "
        "algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational solution): non-elementary"));
  }
  return std::unexpected(refusal(
      "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided — an unsolved DE is not a proof that "
      "no algebraic primitive exists"));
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
  // its logarithm is built and checked; a decline there proves nothing, and
  // the residue divisor's own verdicts follow.
  if (auto F = genus1_elliptic_log(*pq, {RatFn{}, RatFn::make(bn, bd)}, x, g, pool)) {
    push_step(steps, RewriteStep{"genus1_elliptic_log", b, F->value, std::move(F->conditions)});
    return F->value;
  }
  return logarithmic_part(*pq, bn, bd, std::holds_alternative<RdeNoSolution>(weighted), g, x, pool,
                          steps);
}

}  // namespace quorvane
