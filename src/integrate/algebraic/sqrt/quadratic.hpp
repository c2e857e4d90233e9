#pragma once
// ∫ B·√P dx for a radicand P = a·x² + b·x + c of degree two with integer
// coefficients, in closed form from three base integrals: J0 = ∫ 1/√P, ∫ √P
// and ∫ P·√P. B may be free of x, linear with integer coefficients, or a
// constant times P^n for n in {−1, 0, 1}. Every form is real and valid on
// every interval where P > 0, whatever the signs of a and of b² − 4ac; a
// radicand that is nowhere positive is refused.
#include <expected>
#include <optional>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// An antiderivative of 1/s, s = √q, q of degree two over Q (constant term
// first): asinh when q > 0 everywhere, a logarithm of a square when q has two
// real roots and a > 0, the logarithm of the factor's square times the sign
// L/s when q is a square, asin when a < 0. None when q is nowhere positive.
std::optional<ExprId> quadratic_j0(const QPoly& q, ExprId s, ExprId x, ExprPool& pool);

// s is the radical node √P as it occurs in the integrand; each closed form
// appends its step to `steps`.
std::expected<ExprId, IntegrationError> integrate_sqrt_quadratic(ExprId b, ExprId p, ExprId s, ExprId x,
                                                                 ExprPool& pool, std::vector<RewriteStep>& steps);

}  // namespace quorvane
