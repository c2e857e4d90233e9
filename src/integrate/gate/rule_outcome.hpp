#pragma once
// What the rules of the elementary front share about their outcomes: the
// gate on a candidate, and how a sub-integral's failure reaches the rule.
#include <string_view>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// A candidate F of a rule becomes a result only when the gate accepts it;
// conditions: what the rule assumed (a symbolic divisor is nonzero). The rule
// name is kept by reference, so it must be a literal.
StrategyOutcome gated(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::string_view rule,
                      std::vector<RewriteStep> steps = {}, std::vector<SideCondition> conditions = {});

// A stop or a verdict from a sub-integral ends the rule with that error; a
// plain decline ends it with its text too (the rule cannot finish without it).
StrategyOutcome lift(IntegrationResult r);

// A sub-integral a rule needed failed: the rule declines, so later rules are
// tried; a budget stop stays an error.
StrategyOutcome declined_unless_budget(StrategyOutcome r);

// The call node of e when it has exactly one argument.
const node::Func* unary_call(ExprId e, const ExprPool& pool);

}  // namespace quorvane
