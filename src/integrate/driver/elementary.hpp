#pragma once
// The elementary front: linearity, the rational-function integrator, the power
// rule and the antiderivatives of exp, sin, cos, sinh, cosh, tan and log of a
// linear argument, and the repeated by-parts rule for a polynomial times one
// of them. Every candidate passes the verification gate before it is returned.
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Highest polynomial degree the repeated by-parts rule expands: its answer
// has one term per degree, each a derivative of the polynomial.
inline constexpr int64_t kMaxByPartsDegree = 400;

IntegrationResult integrate_elementary(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
