#pragma once
// ∫ f dx for f = A + B·√P whose radicand has a square factor, P = S²·P₀:
// √P = σ·S·√P₀ with σ = √P/(S·√P₀) = ±1, constant between the real roots of
// S, so ∫ B·√P = σ·∫ B·S·√P₀ and the integral in the smaller radicand goes
// back to the driver (∫dx/√((x − 1)²(x + 2)) is σ·∫dx/((x − 1)·√(x + 2))).
// Where f is integrable across the root a of S the constant is taken so that
// the answer is continuous there: σ·(G(x) − G(a)).
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_square_factor_radical(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
