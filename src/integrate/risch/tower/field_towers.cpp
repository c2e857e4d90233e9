/*
 * Offers f to a fixed sequence of readers, from one generator over Q(x) up to towers of any
 * height. The first reader that accepts f decides: its engine's outcome is returned, errors
 * included, and later ones are not tried. Only the closing number field engine is judged by its
 * outcome, as it reads and integrates in one call. `recorded` converts an outcome and appends a
 * step on success alone.
 */
#include "integrate/risch/tower/field_towers.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/exponential/number_field.hpp"
#include "integrate/risch/tower/one_level.hpp"
#include "integrate/risch/tower/integrate.hpp"
#include "integrate/risch/tower/two_level_integrate.hpp"

namespace quorvane {

namespace {

CaseResult recorded(RischOutcome r, ExprId f, const ExprPool& pool, std::vector<RewriteStep>& steps) {
  if (auto* e = std::get_if<IntegrationError>(&r)) return std::unexpected(std::move(*e));
  const RischAnswer& a = std::get<RischAnswer>(r);
  // The engines sum their pieces with the pool's add, which keeps a sum of
  // one piece; the simplifier does not unwrap it either.
  ExprId value = a.value;
  if (const auto* sum = std::get_if<node::Add>(&pool.node(value)); sum && sum->children.size() == 1)
    value = sum->children[0];
  push_step(steps, RewriteStep{a.step, f, value, {}});
  return value;
}

}  // namespace

CaseResult integrate_field_tower(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 uint64_t& tower_steps) {
  budget_poll();
  auto tower = simple_tower(f, x, pool);
  if (tower) return recorded(integrate_one_level(*tower, x, pool), f, pool, steps);
  if (auto mixed = exp_log_tower(f, x, pool)) return recorded(integrate_exp_over_log(*mixed, x, pool), f, pool, steps);
  if (auto two = two_level_tower(f, x, pool)) return recorded(integrate_two_level(*two, x, pool), f, pool, steps);
  // A tower of one level is passed over here, leaving f to the number field engine.
  if (auto any = elementary_tower(f, x, pool, tower_steps); any && any->levels.size() >= 2)
    return recorded(integrate_tower(*any, x, pool), f, pool, steps);
  RischOutcome over_k = integrate_exp_over_number_field(f, x, pool);
  // A proof that no elementary integral exists is an answer too; only NotImplemented falls
  // through.
  if (!std::holds_alternative<IntegrationError>(over_k) ||
      std::get<IntegrationError>(over_k).kind != IntegrationError::Kind::NotImplemented)
    return recorded(std::move(over_k), f, pool, steps);
  return std::unexpected(IntegrationError::not_implemented("Risch: " + tower.error()));
}

}  // namespace quorvane
