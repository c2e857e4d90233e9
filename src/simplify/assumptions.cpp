/*
 * Keeps the accepted predicates and the facts drawn from them, which is_positive looks up and
 * simplify hands to the engine.
 */
#include "simplify/assumptions.hpp"

#include "kernel/pool.hpp"
#include "simplify/engine.hpp"
#include "simplify/rule_lists.hpp"
#include "simplify/satisfiability.hpp"

namespace quorvane {

std::expected<void, AssumptionError> Assumptions::refine(ExprId predicate, ExprPool& pool) {
  std::vector<ExprId> next = predicates_;
  next.push_back(predicate);
  ExprId formula = predicates_.empty() ? predicate : pool.pred_and(next);
  if (check_refinement_consistency(formula, pool) == RefineVerdict::Unsatisfiable) return std::unexpected(AssumptionError{});
  // Both lists change only after the consistency check, so a rejected predicate leaves them as
  // they were. Any verdict but Unsatisfiable is accepted.
  predicates_ = std::move(next);
  for (const SideCondition& f : facts_from_predicate(predicate, pool)) add_fact_once(facts_, f);
  return {};
}

// Looks up the expression itself and derives nothing: with x and y positive, x·y gives false
// unless it has its own fact.
bool Assumptions::is_positive(ExprId expr, const ExprPool& pool) const {
  for (const SideCondition& f : facts_)
    if (f.kind == SideCondition::Kind::Positive && f.expr == expr) return true;
  const auto* s = std::get_if<node::Symbol>(&pool.node(expr));
  return s && s->domain == Domain::Positive;
}

DerivedExpr Assumptions::simplify(ExprId expr, ExprPool& pool) const {
  std::vector<SideCondition> facts = facts_;
  collect_symbol_facts(pool, expr, facts);
  return simplify_with_config(expr, pool, default_dispatch(false), SimplifyConfig{std::move(facts), 100, false});
}

}  // namespace quorvane
