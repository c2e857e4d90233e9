#pragma once
// Rational integrands whose coefficients hold symbols free of x, which the
// integrator over Q does not take: polynomial division and partial fractions
// over the rational functions of those symbols, for denominators whose
// irreducible factors (over the integers) have degree one or two in x. Every
// symbolic divisor is recorded as a NonZero condition.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome parametric_rational_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
