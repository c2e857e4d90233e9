#pragma once
// Integrands Σ c_i·y^i with one radical y = a^(1/n) whose radicand lies in a
// single transcendental level K(θ), K = Q(x), θ = exp(q) or log(q), q ∈ Q[x].
// The antiderivative sought has the same shape: ∫c_0 through the driver, and
// b_i·y^i for i ≥ 1 with D(b_i) + (i/n)·(D(A)/A)·b_i = c_i in K(θ). No
// logarithmic part is built. Before any equation is solved the residue
// criterion may prove that there is no elementary antiderivative.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Success (one step "risch_radical_over_transcendental", numerically checked),
// NonElementary on a proof, the budget error of the driver's call on c_0, or
// declined.
StrategyOutcome integrate_radical_over_transcendental(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
