/*
 * Integrates one term c·θ^k whose algebraic factor lives in a single radical field, by solving one
 * rational differential equation per power of y. exp_term_radical settles the field, the factor is
 * split into components a_i, and the solutions b_i are put back together as Y and multiplied by
 * κ·θ^k. Components are taken in order, and the first undecided or unsolvable one ends the work
 * with its error.
 */
#include "integrate/risch/radical/exp_case.hpp"

#include <string>

#include "budget/budget.hpp"
#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

using Piece = std::expected<ExprId, IntegrationError>;

}  // namespace

std::string exp_radical_context(const ExpRadicalTerm& t, const ExprPool& pool) {
  return "∫ " + message_text(pool, t.c) + " · exp(η)^" + std::to_string(t.k) + " dx";
}

IntegrationError exp_radical_no_solution(const ExpRadicalTerm& t, const QPoly& p, uint64_t n, ExprPool& pool) {
  const std::string ps = message_text(pool, qpoly_to_expr(p, t.x, pool));
  const std::string field = n == 2 ? "√(" + ps + ")" : ps + "^(1/" + std::to_string(n) + ")";
  return IntegrationError::non_elementary("the Risch DE over ℚ(x)(" + field + ") for " + exp_radical_context(t, pool) +
                                          " has no rational solution");
}

// Only t.rest is searched, not κ. All its occurrences go to radical_root, which has to find one
// spelling that serves for the powers in the answer.
std::optional<ExpRadical> exp_term_radical(const ExpRadicalTerm& t, const ExprPool& pool) {
  std::vector<RadicalPair> seen;
  collect_radical_pairs(t.rest, t.x, pool, seen);
  if (seen.empty()) return std::nullopt;
  for (const RadicalPair& r : seen)
    if (!same_radical(r, seen.front())) return std::nullopt;
  const uint64_t n = seen.front().n;
  if (n > kMaxRootIndex) return std::nullopt;
  if (!radical_absolutely_irreducible(n, seen.front().p)) return std::nullopt;
  const auto root = radical_root(seen, pool);
  if (!root) return std::nullopt;
  return ExpRadical{seen.front().p, n, *root};
}

std::optional<Piece> integrate_exp_radical(const ExpRadicalTerm& t, ExprPool& pool, std::vector<RewriteStep>& steps) {
  const auto radical = exp_term_radical(t, pool);
  // A square root is the square-root case's, which has declined it already.
  if (!radical || radical->n == 2) return std::nullopt;
  const QPoly& P = radical->p;
  const uint64_t n = radical->n;
  const QPoly dP = qpoly_derivative(P);
  const auto K = AlgField::radical(n, P);
  if (!K) return std::nullopt;
  const auto a = alg_element_from_expr(t.rest, int64_t(n), P, *K, t.x, pool);
  if (!a) return std::nullopt;

  const QPoly W = qpoly_scale(t.deta, rational_from_i64(t.k));
  // The size of W·P is checked before qpoly_mul builds it.
  if (!qpoly_product_fits(W, P)) return std::nullopt;
  // The coefficient k·η' + i·P'/(n·P) is passed over the common denominator as (n·W·P +
  // i·P')/(n·P), so only i·P' changes between rounds. With n = 3, P = x, W = 1 and i = 1 it is (3x
  // + 1)/(3x); if a_1 is that same fraction, b_1 = 1 solves the equation.
  const QPoly nWP = qpoly_scale(qpoly_mul(W, P), mpq_class(n));
  const QPoly nP = qpoly_scale(P, mpq_class(n));
  std::vector<ExprId> terms;
  for (uint64_t i = 0; i < n && i < a->size(); ++i) {
    const RatFn& ai = (*a)[i];
    // A zero right-hand side is solved by b_i = 0, so it adds no term.
    if (ai.is_zero()) continue;
    budget_poll();
    // For i = 0 the P' part vanishes and the coefficient is the polynomial W alone, hence the
    // polynomial solver.
    const RdeOutcome r = i == 0 ? solve_rational_rde_poly(W, ai.num, ai.den)
                                : solve_rational_rde(qpoly_add(nWP, qpoly_scale(dP, mpq_class(i))), nP, ai.num, ai.den);
    if (const auto* u = std::get_if<RdeUndecided>(&r))
      return std::unexpected(undecided_rde_error(
          u->reason, "the y^" + std::to_string(i) + " component of " + exp_radical_context(t, pool)));
    if (std::holds_alternative<RdeNoSolution>(r)) return std::unexpected(exp_radical_no_solution(t, P, n, pool));
    const auto& s = std::get<RdeSolved>(r);
    if (qpoly_trimmed(s.numerator).empty()) continue;
    const ExprId b = qfrac_to_expr(s.numerator, s.denominator, t.x, pool);
    if (i == 0) {
      terms.push_back(b);
    } else {
      const ExprId root = radical->root.power(i, pool);
      terms.push_back(pool.mul({b, root}));
    }
  }
  const ExprId Y = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId piece = coeff_mul(t.kappa, coeff_mul(Y, t.theta_k, pool), pool);
  // The step is logged only once every component is solved, so a decline or an error leaves the
  // log as it was.
  push_step(steps, RewriteStep{"risch_exp_radical_poly", t.c, piece, {}});
  return piece;
}

}  // namespace quorvane
