#pragma once
// A rule that rewrites its integrand f into an equal form g (merged powers,
// expanded multiple angles) integrates g with the driver and returns the
// answer under its own step once the gate accepts it against f itself. The
// step name is kept by reference, so it must be a literal.
#include <string_view>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// A failed integration of g is a decline of the rule; a budget stop stays an error.
StrategyOutcome integrate_equal_form(ExprId g, ExprId f, ExprId x, IntegrationContext& ctx, std::string_view step);

}  // namespace quorvane
