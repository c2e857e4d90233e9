#include "integrate/risch_norman/risch_norman.hpp"

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/risch_norman/ansatz.hpp"
#include "integrate/risch_norman/linear_system.hpp"
#include "integrate/risch_norman/rebuild.hpp"
#include "integrate/risch_norman/ring_convert.hpp"
#include "integrate/risch_norman/sparse_solve.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Nesting depth of the integrand as passed, before any simplification.
constexpr uint32_t kMaxIntegrandDepth = 256;

NormanDecline declined(NormanDecline::Kind kind) { return NormanDecline{kind, {}}; }

// F′ = f decided in the ring when F′ converts into it; otherwise the driver's
// gate against the integrand as passed.
NormanResult norman_gate(const NormanRing& ring, ExprId F, const RationalFunction& f, ExprId x, ExprPool& pool,
                         ExprId integrand) {
  if (auto d = diff(F, x, pool)) {
    const ExprId dF = simplify(d->value, pool).value;
    if (auto r = expr_to_ring(ring, dF, pool)) {
      auto residual = RationalFunction::add(std::move(*r), RationalFunction::neg(f));
      if (residual && residual->numer.is_zero()) return NormanSolved{F, 0};
    }
  }
  const Verdict v = verify_antiderivative(F, integrand, x, pool);
  if (v == Verdict::Rejected) return declined(NormanDecline::Kind::GateFailed);
  return NormanSolved{F, uint8_t(v)};
}

NormanResult pipeline(ExprId integrand, ExprId x, ExprPool& pool) {
  // d/dx needs a variable: in x + 1 the ansatz would be read as a constant.
  if (!std::holds_alternative<node::Symbol>(pool.node(x)))
    return NormanDecline::outside("the variable of integration is not a symbol");
  if (pool.entry(integrand).depth > kMaxIntegrandDepth) return NormanDecline::limit("expression nesting depth");
  const ExprId simplified = simplify(integrand, pool).value;
  auto ring = build_norman_ring(pool, simplified, x);
  if (!ring) return ring.error();
  auto f = expr_to_ring(*ring, simplified, pool);
  if (!f) return f.error();
  if (f->numer.is_zero()) return norman_gate(*ring, pool.integer_i32(0), *f, x, pool, integrand);
  auto box = ansatz_box(*ring, f->numer, f->denom);
  if (!box) return box.error();
  ColumnImages images = ansatz_columns(f->denom, *ring, *box);
  auto cleared = ansatz_common_denominator(images.monomial_denominator, images.columns, *f);
  if (!cleared) return cleared.error();
  auto system = ansatz_linear_system(cleared->numerators, cleared->rhs);
  if (!system) return system.error();
  auto solution = solve_sparse_rational(std::move(*system));
  if (!solution)
    return declined(solution.error() == SolveFailure::Inconsistent ? NormanDecline::Kind::AnsatzDidNotClose
                                                                    : NormanDecline::Kind::SolverGaveUp);
  if (solution->size() != images.columns.size()) return declined(NormanDecline::Kind::AnsatzDidNotClose);
  const ExprId F = rebuild_antiderivative(ring->vars, images.columns, *solution, f->denom, pool);
  return norman_gate(*ring, F, *f, x, pool, integrand);
}

}  // namespace

NormanResult risch_norman_integrate(ExprId integrand, ExprId x, ExprPool& pool) {
  budget_poll();
  NormanResult r = pipeline(integrand, x, pool);
  // Differentiation and simplification stop quietly on a spent budget, so a
  // decline may only mean that they were cut short.
  if (std::holds_alternative<NormanDecline>(r))
    if (auto spent = budget_tick(); !spent) throw BudgetExhausted(spent.error());
  return r;
}

}  // namespace quorvane
