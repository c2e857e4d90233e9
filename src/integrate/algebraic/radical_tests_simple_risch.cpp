#include "integrate/algebraic/radical_tests_simple_risch.hpp"

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/risch/alg_convert.hpp"
#include "integrate/risch/exp_term.hpp"
#include "integrate/risch/radical_root.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower_utils.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// b·P^(i/n) as c·P^(k + i/n) with P^k the largest power of P dividing b's
// numerator (exact for principal powers: P^k·P^(i/n) = P^(k + i/n) for an
// integer k), so that (2x + 1)·(2x + 1)^(1/3) reads (2x + 1)^(4/3).
ExprId radical_term(const RdeSolved& b, const QPoly& P, uint64_t i, uint64_t n, ExprId radicand, ExprId x,
                    ExprPool& pool) {
  QPoly u = qpoly_trimmed(b.numerator);
  int64_t k = 0;
  while (u.size() >= P.size() && qpoly_rem(u, P).empty()) {
    budget_poll();
    u = qpoly_quo(u, P);
    ++k;
  }
  const ExprId c = qfrac_to_expr(u, b.denominator, x, pool);
  const ExprId power = pool.pow(radicand, intern_rational_i64(pool, k * int64_t(n) + int64_t(i), int64_t(n)));
  return coeff_mul(c, power, pool);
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
  if (n < 3 || n > kMaxRootIndex || P.size() > kMaxSimpleRadicandDegree + 1) return Declined{};
  const QPoly dP = qpoly_derivative(P);
  const bool squarefree = qpoly_gcd(P, dP).size() == 1;
  if (!squarefree && P.back() != 1) return Declined{};
  // A reducible y^n − P ((x³)^(1/6) is √x up to a root of unity) is no field
  // of this shape.
  if (!radical_absolutely_irreducible(n, P)) return Declined{};
  // cbrt(P) is the real root, which has no derivative rule here: an answer
  // written with it could not pass the gate.
  const auto root = radical_root(seen, pool);
  if (!root || root->call) return Declined{};
  const auto K = AlgField::radical(n, P);
  if (!K) return Declined{};
  const auto c = alg_element_from_expr(f, int64_t(n), P, *K, x, pool);
  if (!c) return Declined{};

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
    const RdeOutcome r = solve_rational_rde(qpoly_scale(dP, mpq_class(i)), nP, ci.num, ci.den);
    if (const auto* u = std::get_if<RdeUndecided>(&r))
      return IntegrationError::not_implemented(
          "∫ " + plain_text(pool, f) +
          " dx: the Risch differential equation for a simple-radical component could not be decided: " +
          std::string(alg_rde_error_text(u->reason)));
    if (std::holds_alternative<RdeNoSolution>(r))
      return IntegrationError::non_elementary(
          "∫ " + plain_text(pool, f) +
          " dx: the Risch differential equation over ℚ(x) for a simple-radical component has no rational solution");
    const auto& s = std::get<RdeSolved>(r);
    if (qpoly_trimmed(s.numerator).empty()) continue;
    terms.push_back(radical_term(s, P, i, n, root->radicand, x, pool));
  }
  const ExprId sum = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  DerivedExpr v = simplify(sum, pool);
  extend_steps(steps, std::move(v.steps));
  push_step(steps, RewriteStep{squarefree ? "simple_radical_risch" : "simple_radical_risch_general", f, v.value, {}});
  return DerivedExpr{std::move(steps), v.value};
}

}  // namespace quorvane
