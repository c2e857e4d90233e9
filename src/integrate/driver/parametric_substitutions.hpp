#pragma once
// Rational integrands with symbolic coefficients whose denominator has a
// factor of degree above two in x, brought to the partial fractions of
// parametric_rational by a change of variable:
//  - u = x^g when the integrand is x^(g−1) times a rational function of x^g
//    (x/(a⁴ + x⁴) is ½·1/(a⁴ + u²), 1/(x·(a⁵ + x⁵)) is ⅕·1/(u·(a⁵ + u)));
//  - x = c·t, c = (−d₀/dₙ)^(1/n), for a two-term denominator dₙ·xⁿ + d₀ with
//    n = 3, 4 or 6, whose tⁿ − 1 factors into degrees one and two over Q
//    (1/(a·x³ − b)). c is the principal root, complex for some signs of the
//    parameters; the answer is then a complex antiderivative.
// The answer of each passes the verification gate.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome parametric_power_substitution_rule(ExprId f, ExprId x, IntegrationContext& ctx);
StrategyOutcome parametric_binomial_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
