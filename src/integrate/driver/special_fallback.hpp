#pragma once
// A NonElementary verdict still has an answer when one of the special-function
// forms fits the integrand: the verdict is replaced by that antiderivative.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Errors other than NonElementary come back unchanged; a NonElementary one is
// replaced by a special-function antiderivative of f when one passes the gate.
IntegrationResult nonelementary_fallback(IntegrationError error, ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
