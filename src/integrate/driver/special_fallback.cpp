#include "integrate/driver/special_fallback.hpp"

#include "budget/budget.hpp"
#include "integrate/driver/special_functions.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

IntegrationResult nonelementary_fallback(IntegrationError error, ExprId f, ExprId x, ExprPool& pool) {
  if (error.kind != IntegrationError::Kind::NonElementary) return error;
  budget_poll();
  // The forms are read off the canonical shape (1·log(u)^−1 is log(u)^−1);
  // the step names the integrand as it was given.
  const ExprId canonical = simplify(f, pool).value;
  StrategyOutcome special = special_function_rule(canonical, x, pool);
  if (auto* d = std::get_if<DerivedExpr>(&special)) {
    for (RewriteStep& step : d->steps)
      if (step.before == canonical) step.before = f;
    return std::move(*d);
  }
  budget_poll();
  return error;
}

}  // namespace quorvane
