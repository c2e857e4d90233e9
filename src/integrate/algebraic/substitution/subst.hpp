#pragma once
// The rationalising substitution: radicals of one radicand F(a·x + b), F one
// of tan, cot, tanh and exp, become powers of u with u^N = F(a·x + b), so the
// integrand turns into a rational function of u. Its answer is taken from the
// exact integration of that function, or from a fitted logarithmic and
// arctangent ansatz whose constants are re-checked exactly; either passes the
// residual certification against the integrand and the driver's gate.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome integrate_rationalizing_substitution(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
