/*
 * Integrates f as a Laurent polynomial in one exponential θ. The entry point runs exp_tower and
 * then decides whether a proof of non-elementarity may stand. exp_tower splits f into a θ-free
 * part and terms (c, k), integrates the free part first, and sends the terms to one of three
 * solvers by the shape of η'. Solved terms collect in a list of pieces, while the first proof
 * waits until the remaining terms have been tried. Steps go into the caller's vector as the work
 * proceeds, so it may hold entries even when an error is returned.
 */
#include "integrate/risch/exponential/tower.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/field/number_field.hpp"
#include "integrate/risch/exponential/nested.hpp"
#include "integrate/risch/exponential/number_field.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/tower/laurent_terms.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/risch_integrate.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Answer = std::expected<ExprId, IntegrationError>;

// No pieces give the Integer 0, and a single piece is returned as it is, so a sum node is built
// only for two or more.
ExprId sum_of(std::vector<ExprId> pieces, ExprPool& pool) {
  if (pieces.empty()) return pool.integer_i32(0);
  return pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces));
}

// The simplified sum of the pieces, closed by the case's step.
ExprId close(std::vector<ExprId> pieces, std::string_view rule, ExprId before, ExprPool& pool,
             std::vector<RewriteStep>& steps) {
  DerivedExpr s = simplify(sum_of(std::move(pieces), pool), pool);
  // The simplifier's steps go in first, so the log ends with the case's own step, whose result is
  // the value returned.
  extend_steps(steps, std::move(s.steps));
  push_step(steps, RewriteStep{rule, before, s.value, {}});
  return s.value;
}

// A term's piece is kept; its proof of non-elementarity is kept aside (the
// first one), because it holds only when every other term lies in a field
// of the tower as well: a later refusal wins. False for any other error.
bool keep(Answer& piece, std::vector<ExprId>& pieces, std::optional<IntegrationError>& proof) {
  if (piece) {
    pieces.push_back(*piece);
    return true;
  }
  // Nothing is moved out of piece on this path, so the caller can still return it as its own
  // error.
  if (piece.error().kind != IntegrationError::Kind::NonElementary) return false;
  if (!proof) proof = std::move(piece.error());
  return true;
}

// Solves y' + k·(num/den)·y = c̃ over Q(x) for one term c = κ·c̃ and returns κ·y·θ^k. The
// polynomial and the quotient form of c̃ go to the same solver and differ only in the rule name
// logged.
Answer one_rational_eta_term(ExprId c, int64_t k, ExprId eta, ExprId theta, const QPoly& num, const QPoly& den,
                             ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  // κ may hold a constant outside Q, such as a parameter. Left inside c it would make the
  // conversions to polynomials over Q fail.
  const auto [kappa, rest] = split_free_factor(c, x, pool);
  const std::string ks = std::to_string(k);
  std::string_view rule = "risch_exp_rde_rational_eta";
  std::optional<std::pair<QPoly, QPoly>> g;
  if (auto p = expr_to_qpoly(rest, x, pool)) {
    g = std::pair{std::move(*p), poly_one()};
  } else if ((g = expr_to_qpoly_pair(rest, x, pool))) {
    rule = "risch_exp_rde_rational_eta_rational_coeff";
  } else {
    return std::unexpected(IntegrationError::not_implemented(
        "coefficient " + message_text(pool, c) + " of exp(η)^" + ks + " is not a rational function in " +
        message_text(pool, x) + "; algebraic/mixed coefficients with rational exponents are not yet supported"));
  }
  if (qpoly_is_zero(g->second)) return std::unexpected(IntegrationError::not_implemented("a zero denominator in " + message_text(pool, c)));
  // Only the numerator carries the factor k. With η = 1/x, num = −1, den = x² and k = 2 the
  // equation is y' − (2/x²)·y = c̃; for c̃ = 1/x² it has the solution y = −1/2, so the term
  // integrates to −θ²/2.
  const RdeOutcome r = solve_rational_rde(qpoly_scale(num, rational_from_i64(k)), den, g->first, g->second);
  // An undecided equation must stay a refusal. Merged with the no-solution case below it would
  // claim a proof that was not found.
  if (const auto* u = std::get_if<RdeUndecided>(&r)) {
    return std::unexpected(undecided_rde_error(u->reason, "∫ " + message_text(pool, c) + " · exp(η)^" + ks + " dx (η = " +
                                                              message_text(pool, eta) + ")"));
  }
  // This proof speaks of c̃ alone. That κ is nonzero is checked later, in proof_admissible.
  if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(no_rational_eta_solution_error(k, pool, c, eta));
  const auto& s = std::get<RdeSolved>(r);
  const ExprId y = ratfn_to_expr(RatFn::make(s.numerator, s.denominator), x, pool);
  const ExprId piece = coeff_mul(kappa, coeff_mul(y, exp_theta_power(k, eta, theta, pool), pool), pool);
  push_step(steps, RewriteStep{rule, c, piece, {}});
  return piece;
}

}  // namespace

// Expects num and den nonzero, each k nonzero and each c free of θ; exp_tower checks this before
// calling. A NonElementary error from here has not passed proof_admissible, so a direct caller
// must see to κ ≠ 0 itself.
Answer integrate_exp_rational_eta(ExprId F0, const std::vector<std::pair<ExprId, int64_t>>& terms, ExprId eta,
                                  ExprId theta, QPoly num, QPoly den, ExprId x, ExprPool& pool,
                                  std::vector<RewriteStep>& steps) {
  std::vector<ExprId> pieces;
  if (!is_integer_value(F0, 0, pool)) pieces.push_back(F0);
  std::optional<IntegrationError> proof;
  for (const auto& [c, k] : terms) {
    budget_poll();
    Answer piece = one_rational_eta_term(c, k, eta, theta, num, den, x, pool, steps);
    if (!keep(piece, pieces, proof)) return piece;
  }
  // Reached only when each term was either solved or proved unsolvable; one proof is then enough
  // to reject the sum, and the pieces already found are dropped.
  if (proof) return std::unexpected(std::move(*proof));
  return close(std::move(pieces), "risch_exp_rational_eta", pool.integer_i32(0), pool, steps);
}

namespace {

// ∫f₀ for the θ-free part: over Q(x) or the field of its radicals, else
// through the Risch stage when f₀ is a proper part of f. Only an answer is
// taken from the latter: its f₀ may hold exponentials tied to θ (exp(2η)),
// so its proofs say nothing about f; they become refusals.
Answer integrate_free_part(ExprId f0, ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  Answer r = integrate_over_constant_field(f0, x, pool);
  // The Risch stage is worth a call only if f₀ still holds generators. When f₀ is f itself, the
  // call would recurse on the same integrand without making it smaller.
  if (r || f0 == f || collect_tower_generators(f0, x, pool).empty()) return r;
  IntegrationResult o = risch_integrate(f0, x, ctx);
  if (const auto* a = std::get_if<DerivedExpr>(&o)) return a->value;
  const IntegrationError& e = std::get<IntegrationError>(o);
  if (e.kind == IntegrationError::Kind::NotImplemented) return std::unexpected(e);
  return std::unexpected(IntegrationError::not_implemented("the θ-free part " + message_text(pool, f0) + ": " + e.text));
}

// A proof about c·θ^k holds for c = κ·c̃ only when κ ≠ 0: a parameter, or a
// constant not proved nonzero (√2² − 2), leaves the proof unfounded.
bool proof_admissible(ExprId f, const std::vector<std::pair<ExprId, int64_t>>& terms, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(f, pool, symbols);
  // A symbol other than x anywhere in f blocks the proof, wherever it stands. An f with no symbol
  // at all passes.
  if (symbols.size() > 1 || (symbols.size() == 1 && !symbols.contains(x))) return false;
  for (const auto& [c, k] : terms) {
    const ExprId kappa = split_free_factor(c, x, pool).first;
    if (is_integer_value(kappa, 1, pool)) continue;
    // A ball that excludes zero proves κ ≠ 0. One that contains zero proves nothing, and for a κ
    // that equals 0 no precision would change that.
    auto ball = interval_eval(IntervalEnv(128), kappa, pool);
    if (!ball || ball->contains_zero()) return false;
  }
  return true;
}

// Does the integration without judging proofs. The vector terms is an output: the caller needs the
// coefficients afterwards to check their constant factors, and it is filled before the first
// integration, so it is complete whenever a proof comes back.
Answer exp_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                 std::vector<RewriteStep>& steps, std::vector<std::pair<ExprId, int64_t>>& terms) {
  ExprPool& pool = ctx.pool;
  if (generator.kind != TowerKind::Exp)
    return std::unexpected(IntegrationError::not_implemented("integrate_exp_tower called with non-Exp level"));
  if (auto deep = check_depth(pool, f); !deep)
    return std::unexpected(IntegrationError::not_implemented("Risch: " + deep.error().message()));
  if (!powers_within_risch_cap(f, x, pool))
    return std::unexpected(IntegrationError::not_implemented("Risch: powers of total degree above " + std::to_string(kMaxRischDegree)));
  const ExprId eta = generator.argument, theta = generator.node;
  LaurentSplit split = theta_laurent_terms(f, theta, pool);
  // An explicit θ^0 is θ-free: it joins the free part.
  std::vector<ExprId> free{split.rest};
  // For f = x + 5·θ² the rest is x and the term is (5, 2). An entry with k = 0 must not reach the
  // term solvers, whose equation y' + k·η'·y = c has a unique solution only for k ≠ 0.
  for (auto& term : split.terms) (term.second == 0 ? free.push_back(term.first) : terms.push_back(term));
  const ExprId f0 = free.size() == 1 ? free[0] : pool.add(std::move(free));
  ExprId F0 = pool.integer_i32(0);
  if (!is_integer_value(f0, 0, pool)) {
    auto r = integrate_free_part(f0, f, x, ctx);
    if (!r) return r;
    F0 = *r;
  }
  // With no power of θ left, the antiderivative of the free part is the whole answer, and no
  // closing step is logged.
  if (terms.empty()) return F0;
  // Matching powers of θ one by one is valid only while the coefficients do not hold θ themselves.
  // A coefficient such as 1/(1 + θ) would make the separate equations meaningless, so it is
  // refused before η' is looked at.
  for (const auto& [c, k] : terms) {
    if (!is_free_of_node(c, theta, pool)) {
      return std::unexpected(IntegrationError::not_implemented(
          "∫ " + message_text(pool, f) + " dx is a rational function of the generator " + message_text(pool, theta) +
          " (not a Laurent polynomial in it); Hermite reduction + Rothstein–Trager residue reduction over K[t] "
          "(Ondrevar §5.6) is not implemented, so this integral is undecided — not certified non-elementary"));
    }
  }
  auto d = diff(eta, x, pool);
  if (!d) return std::unexpected(IntegrationError::not_implemented("could not differentiate exponent: " + d.error().message()));
  const ExprId deta = d->value;
  // The order of the tests matters, since a polynomial is also a quotient with denominator 1. η =
  // x² gives η' = 2x and stays here, η = 1/x gives −1/x² and takes the quotient branch, and η =
  // exp(x) falls through to the last call.
  if (auto p = expr_to_qpoly(deta, x, pool)) {
    // η' = 0 would make θ a constant and every "no solution" meaningless.
    if (qpoly_is_zero(*p))
      return std::unexpected(IntegrationError::not_implemented("the exponent " + message_text(pool, eta) + " has derivative 0"));
    const ExpGenerator g{eta, theta, qpoly_trimmed(std::move(*p)), deta};
    std::vector<ExprId> pieces;
    if (!is_integer_value(F0, 0, pool)) pieces.push_back(F0);
    std::optional<IntegrationError> proof;
    for (const auto& [c, k] : terms) {
      budget_poll();
      Answer piece = integrate_exp_term(c, k, g, x, pool, steps);
      // A false result means a refusal, which ends the loop at once and outranks a proof kept from
      // an earlier term.
      if (!keep(piece, pieces, proof)) return piece;
    }
    if (proof) return std::unexpected(std::move(*proof));
    return close(std::move(pieces), "risch_exp", f, pool, steps);
  }
  if (auto nd = expr_to_qpoly_pair(deta, x, pool)) {
    // The quotient solver divides by den and needs k·η' ≠ 0 for its proofs, so both parts are
    // tested before they are moved.
    if (qpoly_is_zero(nd->first) || qpoly_is_zero(nd->second))
      return std::unexpected(IntegrationError::not_implemented("the exponent " + message_text(pool, eta) + " has derivative 0"));
    return integrate_exp_rational_eta(F0, terms, eta, theta, std::move(nd->first), std::move(nd->second), x, pool, steps);
  }
  return integrate_exp_transcendental_eta(F0, terms, eta, theta, deta, x, pool, steps);
}

}  // namespace

// Turns a NonElementary result into NotImplemented when a constant factor might vanish. For
// a·exp(x²) the integral is not elementary while a ≠ 0, but it is 0 for a = 0, so the parameter a
// rules out the claim. Answers and refusals pass through unchanged.
Answer integrate_exp_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                           std::vector<RewriteStep>& steps) {
  ExprPool& pool = ctx.pool;
  std::vector<std::pair<ExprId, int64_t>> terms;
  Answer r = exp_tower(f, generator, x, ctx, steps, terms);
  if (!r && r.error().kind == IntegrationError::Kind::NonElementary && !proof_admissible(f, terms, x, pool)) {
    return std::unexpected(IntegrationError::not_implemented(
        "no proof: a constant factor of the integrand may be 0 (a parameter, or a constant not proved nonzero); " +
        r.error().text));
  }
  return r;
}

}  // namespace quorvane
