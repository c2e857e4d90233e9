/*
 * Integrates a function holding one n-th root of a polynomial by treating each power of the root
 * on its own. simple_radical_risch tests the shape, reads off the rational coefficients, then
 * loops over them: power zero goes back to the driver, a higher one to solve_rational_rde, whose
 * solution radical_term turns into an expression. Terms and steps gather in local vectors, so an
 * early return drops them all.
 */
#include "integrate/algebraic/radical_tests_simple_risch.hpp"

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/radical/root.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// b·y^i with P^k, the largest power of P dividing b's numerator, taken out of
// b: for a principal root one power c·P^(k + i/n) (exact: P^k·P^(i/n) =
// P^(k + i/n) for an integer k), so that (2x + 1)·(2x + 1)^(1/3) reads
// (2x + 1)^(4/3); for the real cube root c·P^k·cbrt(P)^i.
ExprId radical_term(const RdeSolved& b, const QPoly& P, uint64_t i, const RadicalRoot& root, ExprId x,
                    ExprPool& pool) {
  QPoly u = qpoly_trimmed(b.numerator);
  int64_t k = 0;
  // The numerator stays equal to u·P^k throughout. An empty remainder means that P divides u, and
  // each division lowers the degree of u by that of P until the size test ends the loop.
  while (u.size() >= P.size() && qpoly_rem(u, P).empty()) {
    budget_poll();
    u = qpoly_quo(u, P);
    ++k;
  }
  const ExprId c = qfrac_to_expr(u, b.denominator, x, pool);
  if (!root.call) {
    const int64_t n = int64_t(root.n);
    // The exponent is k + i/n over one denominator: k = 2, i = 2, n = 3 gives 8/3.
    const ExprId power = pool.pow(root.radicand, intern_rational_i64(pool, k * n + int64_t(i), n));
    return coeff_mul(c, power, pool);
  }
  const ExprId y = root.power(i, pool);
  if (k == 0) return coeff_mul(c, y, pool);
  const ExprId exponent = pool.integer_i64(k);
  const ExprId Pk = pool.pow(root.radicand, exponent);
  return coeff_mul(c, pool.mul({Pk, y}), pool);
}

}  // namespace

StrategyOutcome simple_radical_risch(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<RadicalPair> seen;
  collect_radical_pairs(f, x, pool, seen);
  if (seen.empty()) return Declined{};
  for (const RadicalPair& r : seen)
    if (!same_radical(r, seen.front())) return Declined{};
  const uint64_t n = seen.front().n;
  const QPoly& P = seen.front().p;
  // P.size() is the degree plus one, so a radicand of degree 512 still passes.
  if (n < 3 || n > kMaxRootIndex || P.size() > kMaxSimpleRadicandDegree + 1) return Declined{};
  const QPoly dP = qpoly_derivative(P);
  const bool squarefree = qpoly_gcd(P, dP).size() == 1;
  if (!squarefree && P.back() != 1) return Declined{};
  // A reducible y^n − P ((x³)^(1/6) is √x up to a root of unity) is no field
  // of this shape.
  if (!radical_absolutely_irreducible(n, P)) return Declined{};
  const auto root = radical_root(seen, pool);
  if (!root) return Declined{};
  const auto K = AlgField::radical(n, P);
  if (!K) return Declined{};
  const auto c = alg_element_from_expr(f, int64_t(n), P, *K, x, pool);
  if (!c) return Declined{};

  // The equations for i ≥ 1 share the denominator n·P; only the numerator i·P' changes with i.
  const QPoly nP = qpoly_scale(P, mpq_class(n));
  std::vector<ExprId> terms;
  std::vector<RewriteStep> steps;
  for (uint64_t i = 0; i < n && i < c->size(); ++i) {
    const RatFn& ci = (*c)[i];
    if (ci.is_zero()) continue;
    budget_poll();
    if (i == 0) {
      IntegrationResult r = ctx.integrate(qfrac_to_expr(ci.num, ci.den, x, pool), x);
      if (auto* e = std::get_if<IntegrationError>(&r)) return std::move(*e);
      DerivedExpr& d = std::get<DerivedExpr>(r);
      extend_steps(steps, std::move(d.steps));
      terms.push_back(d.value);
      continue;
    }
    // For x·P^(1/3) with P = x² + 1, c_1 = x and b' + 2x/(3P)·b = x has the solution b = 3P/8,
    // since 3x/4 + x/4 = x; radical_term then gives 3/8·(x² + 1)^(4/3).
    const RdeOutcome r = solve_rational_rde(qpoly_scale(dP, mpq_class(i)), nP, ci.num, ci.den);
    if (const auto* u = std::get_if<RdeUndecided>(&r))
      return IntegrationError::not_implemented(
          "∫ " + message_text(pool, f) +
          " dx: the Risch differential equation for a simple-radical component could not be decided: " +
          std::string(alg_rde_error_text(u->reason)));
    if (std::holds_alternative<RdeNoSolution>(r))
      return IntegrationError::non_elementary(
          "∫ " + message_text(pool, f) +
          " dx: the Risch differential equation over ℚ(x) for a simple-radical component has no rational solution");
    const auto& s = std::get<RdeSolved>(r);
    if (qpoly_trimmed(s.numerator).empty()) continue;
    terms.push_back(radical_term(s, P, i, *root, x, pool));
  }
  // If all coefficients vanish there is no term and the integral is 0; a single term is used
  // without a sum around it.
  const ExprId sum = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  DerivedExpr v = simplify(sum, pool);
  extend_steps(steps, std::move(v.steps));
  push_step(steps, RewriteStep{squarefree ? "simple_radical_risch" : "simple_radical_risch_general", f, v.value, {}});
  return DerivedExpr{std::move(steps), v.value};
}

}  // namespace quorvane
