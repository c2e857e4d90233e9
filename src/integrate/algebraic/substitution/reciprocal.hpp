#pragma once
// ∫ f(x) dx whose radicands are polynomials in 1/x and not in x (√(1 − 1/x²),
// met in the derivative of asin(1/x)): with x = 1/u it is ∫ −f(1/u)/u² du,
// whose radicands are polynomials in u, for the strategies that need them so.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// The answer in x after the gate (step "reciprocal_substitution"), a budget
// stop, or a decline.
StrategyOutcome integrate_reciprocal_substitution(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
