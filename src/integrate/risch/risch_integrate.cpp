#include "integrate/risch/risch_integrate.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/exp_number_field.hpp"
#include "integrate/risch/one_level.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "integrate/risch/two_level_integrate.hpp"

namespace quorvane {

RischOutcome risch_integrate(ExprId f, ExprId x, ExprPool& pool) {
  budget_poll();
  auto tower = simple_tower(f, x, pool);
  if (tower) return integrate_one_level(*tower, x, pool);
  if (auto mixed = exp_log_tower(f, x, pool)) return integrate_exp_over_log(*mixed, x, pool);
  if (auto two = two_level_tower(f, x, pool)) return integrate_two_level(*two, x, pool);
  if (auto any = elementary_tower(f, x, pool); any && any->levels.size() >= 2) return integrate_tower(*any, x, pool);
  RischOutcome over_k = integrate_exp_over_number_field(f, x, pool);
  if (!std::holds_alternative<IntegrationError>(over_k) ||
      std::get<IntegrationError>(over_k).kind != IntegrationError::Kind::NotImplemented)
    return over_k;
  return IntegrationError::not_implemented("Risch: " + tower.error());
}

}  // namespace quorvane
