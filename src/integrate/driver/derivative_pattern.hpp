#pragma once
// The logarithmic derivative pattern: f = k·(g'/g)·log(g)^p with k rational
// and the single tower generator log(g), whose antiderivative is
// k/(p+1)·log(g)^(p+1), or k·log(log(g)) for p = −1. The factor k is found
// by exact polynomial arithmetic over the rationals.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome log_derivative_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
