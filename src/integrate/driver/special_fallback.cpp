#include "integrate/driver/special_fallback.hpp"

#include "budget/budget.hpp"
#include "integrate/driver/special_functions.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

IntegrationResult nonelementary_fallback(IntegrationError error, ExprId f, ExprId x, ExprPool& pool) {
  if (error.kind != IntegrationError::Kind::NonElementary) return error;
  budget_poll();
  // The forms are read off the canonical shape (1·log(u)^−1 is log(u)^−1).
  StrategyOutcome special = special_function_rule(simplify(f, pool).value, x, pool);
  if (auto* d = std::get_if<DerivedExpr>(&special)) return std::move(*d);
  budget_poll();
  return error;
}

}  // namespace quorvane
