#pragma once
// ∫ over a full period [a, a + 2π] of a rational function of w = e^(i·x)
// (exp(k·i·x) for integers k, sin x and cos x) with coefficients in Q(i):
// with w = (1 + i·t)/(1 − i·t), t = tan(x/2), the integrand is N(t)/D(t) over
// Q(i); multiplied through by the conjugate of D its real and imaginary parts
// are rational functions over Q on the real line, each evaluated in closed
// form by the residue route and checked there against a rigorous enclosure.
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The value with its step, or none where the route does not apply (not a
// full period, another shape of integrand, or the residue route declined).
std::optional<IntegrationResult> full_period_exponential_integral(ExprId f, ExprId x, ExprId a, ExprId b,
                                                                  ExprPool& pool);

}  // namespace quorvane
