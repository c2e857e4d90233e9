#include "integrate/driver/driver.hpp"

#include "integrate/driver/counter_scope.hpp"
#include "integrate/driver/elementary.hpp"
#include "simplify/entry_points.hpp"

#include <string>

namespace quorvane {

namespace {

// The Risch, algebraic and Risch–Norman integrators are separate engines not
// present in this build; a decline says so, so it is not read as a verdict.
constexpr std::string_view kMissingStages =
    " (the Risch, algebraic and Risch-Norman stages are not available in this build)";

// Rules call integrate on sub-integrals; two rules that hand an integral back
// and forth would otherwise recurse until the stack gives out.
constexpr int kMaxNesting = 32;
thread_local int t_nesting = 0;

}  // namespace

IntegrationResult integrate(ExprId f, ExprId x, ExprPool& pool) {
  if (t_nesting >= kMaxNesting) {
    return IntegrationError::not_implemented("sub-integrals nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  CounterScope nesting(t_nesting);
  try {
    budget_poll();
    IntegrationResult r = integrate_elementary(f, x, pool);
    if (auto* d = std::get_if<DerivedExpr>(&r)) {
      DerivedExpr s = simplify(d->value, pool);
      extend_steps(d->steps, std::move(s.steps));
      d->value = s.value;
      return r;
    }
    auto* e = std::get_if<IntegrationError>(&r);
    if (e && e->kind == IntegrationError::Kind::NotImplemented && !is_budget_failure(*e)) {
      // Differentiation and simplification stop quietly on a spent budget, so
      // a rule may have declined only because its helpers were cut short.
      if (auto spent = budget_tick(); !spent) return IntegrationError::from_budget(spent.error());
      if (!e->text.ends_with(kMissingStages)) e->text += kMissingStages;
    }
    return r;
  } catch (const BudgetExhausted& stop) {
    // An interrupt signal has its own Python error set: let the boundary see it.
    if (stop.signal_pending) throw;
    return IntegrationError::from_budget(stop.error);
  }
}

}  // namespace quorvane
