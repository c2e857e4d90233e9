#pragma once
// `integrate`: the cascade of integration strategies for one integrand, in a
// fixed order: the logarithmic derivative pattern, the non-elementarity scan
// (a verdict goes through the special-function fallback), the algebraic
// integrator for radicals, the elementary front, the special-function table, and the final decline with the first
// decline text. A budget stop inside any strategy ends the cascade as a
// marked NotImplemented error (see integration_error.hpp); it is never a
// decline.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

IntegrationResult integrate(ExprId f, ExprId x, ExprPool& pool);

// The context of an outermost call: nothing open yet, sub-integrals through
// the driver. For callers that run one strategy on its own.
IntegrationContext outermost_context(ExprPool& pool);

}  // namespace quorvane
