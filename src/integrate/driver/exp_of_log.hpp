#pragma once
// exp(q·log u) with q rational is u^q, an algebraic function of u and no new
// transcendental generator: such an integrand is integrated in its algebraic
// form (∫exp(log(x)/2)/(x + 1) = 2√x − 2·atan(√x)), and the answer is gated
// against f as given.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome exp_of_log_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
