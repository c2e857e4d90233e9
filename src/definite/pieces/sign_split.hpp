#pragma once
// ∫ over a finite interval of an integrand with abs, sign or heaviside of
// polynomials in x, or roots of squares that turn sign (√(s²·h) = |s|·√h):
// the interval is cut at the real roots of those arguments
// inside it (exact: rational roots and roots of a remaining quadratic), each
// call is replaced by its constant-sign form on each piece, and the pieces'
// values are added. Each piece's value is returned only after a rigorous
// quadrature enclosure of that piece holds it.
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// A piece's integral over [lo, hi]: the caller's own definite integrator.
using PieceIntegral = IntegrationResult (*)(ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

// The value with its step, an error of a piece (a budget stop), or none where
// the route does not apply.
std::optional<IntegrationResult> sign_split_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                     PieceIntegral piece);

}  // namespace quorvane
