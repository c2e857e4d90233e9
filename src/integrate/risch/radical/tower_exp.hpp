#pragma once
// Integrands η·g with η = exp(p), p ∈ Q[x], and g in a radical extension
// y^n = A(θ) of one tower level K(θ), K = Q(x), θ = exp(q) or log(q) the one
// generator of the radicand. An antiderivative η·B with B in the extension
// exists when B' + p'·B = g there; that equation is solved in the extension
// as a whole. A failed search proves nothing here, so the strategy only
// answers or declines.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Success (one step "risch_exp_times_radical_over_tower", numerically
// checked) or declined.
StrategyOutcome integrate_exp_times_radical_over_tower(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
