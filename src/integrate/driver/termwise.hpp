#pragma once
// Term-by-term integration: a sum, and a product multiplied out over its one
// sum factor or over the partial fractions (over Q) of its rational factors.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome sum_rule(const node::Add& s, ExprId f, ExprId x, IntegrationContext& ctx);
// Declines unless every term integrates.
StrategyOutcome distribution_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
