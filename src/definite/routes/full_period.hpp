#pragma once
// ∫ over a full period [a, a + 2π] of a rational function of sin x, cos x and
// tan x with rational coefficients: the substitution t = tan(x/2) turns it
// into ∫ over the real line of a rational function of t, which the residue
// route evaluates in closed form and checks against a rigorous enclosure.
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Whether b − a is exactly 2π.
bool is_full_period(ExprId a, ExprId b, ExprPool& pool);

// The value with its step, or none where the route does not apply (not a
// full period, another shape of integrand, or the residue route declined).
std::optional<IntegrationResult> full_period_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
