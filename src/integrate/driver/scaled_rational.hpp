#pragma once
// Rational integrands in which a parameter s only scales x, f(s·t; s) =
// s^k·f(t; 1) (1/(x³·(a⁵ + x⁵)) with k = −8): the substitution x = s·t leaves
// a rational function over the numbers, which the integrator over Q takes
// whole (any denominator), where partial fractions over Q(s) stop at factors
// of degree two. ∫f dx = s^(k+1)·H(x/s) with H = ∫f(t; 1) dt, for s ≠ 0.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome scaled_rational_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
