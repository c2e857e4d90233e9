#pragma once
// ∫ B·√P dx for a radicand P = a·x + b of degree one with integer
// coefficients, in closed form through u = a·x + b: B a polynomial with
// integer coefficients, or a constant times an integer power of P. The forms
// hold wherever P > 0, for either sign of a.
#include <expected>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// g is the radical node √P as it occurs in the integrand; each closed form
// appends its step to `steps`.
std::expected<ExprId, IntegrationError> integrate_sqrt_linear(ExprId b, ExprId p, ExprId g, ExprId x,
                                                              ExprPool& pool, std::vector<RewriteStep>& steps);

}  // namespace quorvane
