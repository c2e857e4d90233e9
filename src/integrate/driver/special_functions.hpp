#pragma once
// Antiderivatives that need a special function: Si, Ci, Ei, Shi, Chi of a·x
// over x, li of a linear argument, and erf for exp(c·x²) with c < 0.
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome special_function_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
