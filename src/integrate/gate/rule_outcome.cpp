/*
 * Converts between the outcome types of rules and integrals, and lets a candidate antiderivative
 * through only after verification.
 */
#include "integrate/gate/rule_outcome.hpp"

#include <string>

#include "integrate/gate/verify.hpp"

namespace quorvane {

StrategyOutcome gated(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::string_view rule,
                      std::vector<RewriteStep> steps, std::vector<SideCondition> conditions) {
  // Only an outright rejection stops the candidate; any other verdict lets it pass.
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented(std::string(rule) + ": the candidate antiderivative failed verification");
  }
  // The rule's own step goes after those of its sub-integrals and carries the assumed conditions
  // with it.
  push_step(steps, RewriteStep{rule, f, F, std::move(conditions)});
  return DerivedExpr{std::move(steps), F};
}

StrategyOutcome lift(IntegrationResult r) {
  if (auto* d = std::get_if<DerivedExpr>(&r)) return std::move(*d);
  return std::move(std::get<IntegrationError>(r));
}

// Successes, declines and budget failures pass unchanged; any other error becomes a plain decline
// and loses its text.
StrategyOutcome declined_unless_budget(StrategyOutcome r) {
  if (auto* e = std::get_if<IntegrationError>(&r); e && !is_budget_failure(*e)) return Declined{};
  return r;
}

const node::Func* unary_call(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(e));
  return f && f->args.size() == 1 ? f : nullptr;
}

}  // namespace quorvane
