#pragma once
// Rational integrands whose coefficients are symbols free of x, which the
// integrator over Q does not take: (p·x + q)/(a·x + b) and 1/(p·x² + k).
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome parametric_rational_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
