#pragma once
// ∫ f dx for f built from x and radicals R^(p/q) of one linear-over-linear
// radicand R = (b0 + b1·x)/(d0 + d1·x): with n the lcm of their indices the
// curve yⁿ = R has genus zero, and t = R^(1/n) makes x and every radical
// rational in t.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_genus0_parametrize(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
