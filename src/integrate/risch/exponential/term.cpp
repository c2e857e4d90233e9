/*
 * Integrates one term c·θ^k of an exponential integrand by handing its coefficient to a chain of
 * stages, from polynomials over Q to nested radicals. The factor free of x is split off first, and
 * each stage tries to read what remains in its own domain. A stage that cannot read it passes; one
 * that can solves y' + k·η'·y = c̃ there and ends the term with a piece, a proof or an undecided
 * equation. The file also builds the error messages shared with the other exponential code.
 */
#include "integrate/risch/exponential/term.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "integrate/risch/exponential/convert.hpp"
#include "integrate/risch/exponential/poly_in_log.hpp"
#include "integrate/risch/exponential/sqrt_case.hpp"
#include "integrate/risch/rde/k_rational.hpp"
#include "integrate/risch/tower/laurent_terms.hpp"
#include "integrate/risch/rde/poly.hpp"
#include "integrate/risch/radical/compositum_exp.hpp"
#include "integrate/risch/radical/compositum_nested.hpp"
#include "integrate/risch/radical/exp_case.hpp"
#include "integrate/risch/radical/field.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

using Piece = std::expected<ExprId, IntegrationError>;

// What one term shares across the stages.
struct Term {
  ExprId c;      // the whole coefficient
  ExprId kappa;  // its factor free of x
  ExprId rest;   // c̃
  int64_t k;
  // Held by reference like the pool and the step log, so a Term must not outlive the call that
  // built it.
  const ExpGenerator& g;
  ExprId x;
  ExprPool& pool;
  std::vector<RewriteStep>& steps;

  std::string context() const { return "∫ " + message_text(pool, c) + " · exp(η)^" + std::to_string(k) + " dx"; }

  // Builds the non-elementary error for an equation without a solution; it does not stand for an
  // empty optional, which is how a stage passes.
  IntegrationError none() const { return no_rational_solution_error(k, pool, g.deta_expr, c, g.eta); }

  // Writes κ·y·θ^k and logs the step. The stages solve for c̃ alone, so κ has to be multiplied
  // back here, once.
  Piece solved(ExprId y, std::string_view rule) const {
    const ExprId piece = coeff_mul(kappa, coeff_mul(y, exp_theta_power(k, g.eta, g.theta, pool), pool), pool);
    push_step(steps, RewriteStep{rule, c, piece, {}});
    return piece;
  }
};

// A stage that does not hold c̃ passes (none); otherwise it ends the term.
using Stage = std::optional<Piece>;

// Searching polynomials is enough for a proof: a pole of order m in y would give one of order m +
// 1 in y', which the polynomial k·η' times y cannot cancel. With η = x², k = 1 and c̃ = 1, the
// product 2x·y has a higher degree than the right side for every non-zero polynomial y, so there
// is no solution.
Stage over_q(const Term& t) {
  auto p = expr_to_qpoly(t.rest, t.x, t.pool);
  if (!p) return std::nullopt;
  auto y = solve_poly_rde(t.k, t.g.deta, *p);
  if (!y) return std::unexpected(t.none());
  return t.solved(qpoly_to_expr(*y, t.x, t.pool), "risch_exp_rde");
}

Stage over_q_fraction(const Term& t) {
  auto nd = expr_to_qpoly_pair(t.rest, t.x, t.pool);
  if (!nd) return std::nullopt;
  // A zero denominator is a readable shape with no meaning, so it ends the term here and does not
  // travel on to stages that would read it again.
  if (qpoly_is_zero(nd->second)) return std::unexpected(IntegrationError::not_implemented("a zero denominator in " + message_text(t.pool, t.c)));
  const RdeOutcome r = solve_rational_rde_poly(qpoly_scale(t.g.deta, rational_from_i64(t.k)), nd->first, nd->second);
  if (const auto* u = std::get_if<RdeUndecided>(&r)) return std::unexpected(undecided_rde_error(u->reason, t.context()));
  if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(t.none());
  const auto& s = std::get<RdeSolved>(r);
  return t.solved(ratfn_to_expr(RatFn::make(s.numerator, s.denominator), t.x, t.pool), "risch_exp_rde_rational");
}

// y' + k·η'·y = c̃ over K[x], then K(x); read and write are the domain's.
template <class ReadPoly, class ReadFrac, class Write>
Stage over_field(const Term& t, const NumberField& K, ReadPoly read_poly, ReadFrac read_frac, Write write,
                 std::string_view poly_rule, std::string_view frac_rule) {
  const KPoly deta = K.poly_from_qpoly(t.g.deta);
  // The polynomial reading goes first, and once it succeeds its verdict is final by the same pole
  // argument as over Q. The fraction reading serves only coefficients that are not polynomials. A
  // polynomial answer is written with denominator 1 so that both paths share one writer.
  if (auto p = read_poly()) {
    const KPolyRdeOutcome r = solve_poly_rde_k(K, t.k, deta, *p);
    if (const auto* u = std::get_if<RdeUndecided>(&r)) return std::unexpected(undecided_rde_error(u->reason, t.context()));
    if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(t.none());
    return t.solved(write(std::get<KPolyRdeSolved>(r).y, KPoly{K.from_int(1)}), poly_rule);
  }
  std::optional<KFrac> q = read_frac();
  if (!q) return std::nullopt;
  if (kpoly_degree(q->den) < 0) return std::unexpected(IntegrationError::not_implemented("a zero denominator in " + message_text(t.pool, t.c)));
  const KRdeOutcome r = solve_rational_rde_k(K, K.poly_scale(deta, K.from_int(t.k)), q->num, q->den);
  if (const auto* u = std::get_if<RdeUndecided>(&r)) return std::unexpected(undecided_rde_error(u->reason, t.context()));
  if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(t.none());
  const auto& s = std::get<KRdeSolved>(r);
  return t.solved(write(s.numerator, s.denominator), frac_rule);
}

// One integer square root √n in c̃ (one radicand, however often): K = Q(√n).
Stage over_one_sqrt(const Term& t) {
  std::vector<std::pair<int64_t, ExprId>> sqrts;
  collect_integer_sqrts(t.rest, t.pool, sqrts);
  // Differing radicands pass to the next stage, which can handle a field with two square roots.
  // After this test sqrts[0] speaks for all entries.
  if (sqrts.empty() || std::any_of(sqrts.begin(), sqrts.end(), [&](const auto& s) { return s.first != sqrts[0].first; }))
    return std::nullopt;
  const auto [n, s] = sqrts[0];
  // The coefficients of the minimal polynomial run from the constant term up, so n = 2 gives {−2,
  // 0, 1}, that is z² − 2.
  auto K = make_number_field({mpq_class(-n), mpq_class(0), mpq_class(1)});
  if (!K) return std::nullopt;
  return over_field(
      t, *K, [&] { return expr_to_sqrt_kx_poly(t.rest, t.x, s, *K, t.pool); },
      [&] { return expr_to_sqrt_kx_fraction(t.rest, t.x, s, *K, t.pool); },
      [&](const KPoly& num, const KPoly& den) { return sqrt_kfrac_to_expr(num, den, t.x, s, t.pool); },
      "risch_exp_rde_algebraic", "risch_exp_rde_algebraic_rational");
}

// The number field of c̃'s integer radicals (two square roots, or one radical).
Stage over_radical_field(const Term& t) {
  auto R = radical_field(t.rest, t.pool);
  if (!R) return std::nullopt;
  const NumberField& K = R->k.field;
  return over_field(
      t, K, [&] { return expr_to_kx_poly(t.rest, t.x, R->k.images, K, t.pool); },
      [&]() -> std::optional<KFrac> {
        auto q = expr_to_kx_fraction(t.rest, t.x, R->k.images, K, t.pool);
        // Both a reading error and a plain mismatch count as passing, so the later stages still
        // get their turn.
        if (!q || !*q) return std::nullopt;
        return std::move(**q);
      },
      [&](const KPoly& num, const KPoly& den) { return kfrac_to_expr(num, den, t.x, R->constants, t.pool); },
      "risch_exp_rde_algebraic_ext", "risch_exp_rde_algebraic_rational_ext");
}

}  // namespace

// The message names the equation with η' written out. Use it only where the missing solution is a
// proof, since callers report the integral as non-elementary on its strength.
IntegrationError no_rational_solution_error(int64_t k, ExprPool& pool, ExprId deta, ExprId c, ExprId eta) {
  const std::string ks = std::to_string(k), cs = message_text(pool, c);
  return IntegrationError::non_elementary("the Risch DE v'(x) + " + ks + "·(" + message_text(pool, deta) +
                                          "(x))·v(x) = " + cs + "(x) has no rational solution;\nthe integrand ∫ " + cs +
                                          " · exp(η)^" + ks + " dx is not an elementary function\n(η = " +
                                          message_text(pool, eta) + ")");
}

// The same verdict with η' left as a symbol, for which no derivative expression has to be
// supplied.
IntegrationError no_rational_eta_solution_error(int64_t k, ExprPool& pool, ExprId c, ExprId eta) {
  const std::string ks = std::to_string(k), cs = message_text(pool, c);
  return IntegrationError::non_elementary("the Risch DE v'(x) + " + ks + "·η'(x)·v(x) = " + cs +
                                          "(x) has no rational solution; the integrand ∫ " + cs + " · exp(η)^" + ks +
                                          " dx is not an elementary function (η = " + message_text(pool, eta) + ")");
}

// An undecided equation proves nothing, so this must stay NotImplemented and never turn into a
// non-elementary verdict.
IntegrationError undecided_rde_error(AlgRdeError reason, std::string_view context) {
  return IntegrationError::not_implemented("the Risch differential equation for " + std::string(context) +
                                           " could not be decided: " + std::string(alg_rde_error_text(reason)));
}

// Expects k ≠ 0. For k = 0 the equation shrinks to y' = c̃, and with c̃ = 1/x it has no rational
// solution although log x is an elementary integral, so the stages' proofs would not hold.
std::expected<ExprId, IntegrationError> integrate_exp_term(ExprId c, int64_t k, const ExpGenerator& g, ExprId x,
                                                           ExprPool& pool, std::vector<RewriteStep>& steps) {
  const auto [kappa, rest] = split_free_factor(c, x, pool);
  const Term t{c, kappa, rest, k, g, x, pool, steps};
  // The order goes from the smallest domain to larger ones, so a coefficient is solved in the
  // simplest field that holds it. The first stage to return a value, errors included, ends the
  // search.
  for (Stage (*stage)(const Term&) : {&over_q, &over_q_fraction, &over_one_sqrt, &over_radical_field})
    if (Stage r = stage(t)) return std::move(*r);
  // Needed by the remaining stages, which take θ^k ready-made; the earlier ones build it on
  // success in Term::solved.
  const ExprId theta_k = exp_theta_power(k, g.eta, g.theta, pool);
  if (Stage r = integrate_exp_poly_in_log(c, kappa, rest, k, g, theta_k, x, pool, steps)) return std::move(*r);
  const ExpRadicalTerm radical_term{c, kappa, rest, k, g.deta, theta_k, x};
  // These stages share one signature, so they can be walked as function pointers. The plain square
  // root precedes the general radical, compositum and nested cases.
  for (auto* stage :
       {&integrate_exp_sqrt, &integrate_exp_radical, &integrate_exp_compositum, &integrate_exp_nested_radical})
    if (Stage r = stage(radical_term, pool, steps)) return std::move(*r);
  // Reached when every stage has passed. No equation was settled, so the answer is a refusal and
  // not a proof.
  return std::unexpected(IntegrationError::not_implemented(
      "coefficient " + message_text(pool, c) + " of exp(η)^" + std::to_string(k) +
      " is not a polynomial or rational function over a supported algebraic extension; mixed/nested generators are "
      "not yet supported"));
}

}  // namespace quorvane
