#pragma once
// The elementary front: the rule table (linearity, the power, exponential and
// logarithm rules, the antiderivatives of exp, sin, cos, sinh, cosh, tan and
// log of a linear argument, the repeated by-parts rules), rational functions
// over Q and over the rational functions of symbolic parameters, radicals of
// linear and quadratic radicands, trigonometric powers, monomials, products,
// multiple angles and the half-angle substitution, inverse trigonometric
// parts, special-function integrals, u-substitution and the multiplying out
// of products. Every candidate passes the verification gate before it is returned.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The substitution depth and re-entry flags are read from ctx.
IntegrationResult integrate_by_rules(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
