#pragma once
// ∫ f dx for f = A + B·√P whose radicand has a square factor, P = S²·P₀:
// √P = σ·S·√P₀ with σ = √P/(S·√P₀) = ±1, constant between the real roots of
// S, so ∫ B·√P = σ·∫ B·S·√P₀ and the integral in the smaller radicand goes
// back to the driver (∫dx/√((x − 1)²(x + 2)) is σ·∫dx/((x − 1)·√(x + 2))).
// A rational radicand N/D in lowest terms, N = S²·N₀ and D = T²·D₀, is the
// same with √P = σ·(S/T)·√(N₀·D₀)/D₀; when N₀·D₀ is a constant the remaining
// integral is rational (√(x² + 2 + x⁻²) = σ·(x² + 1)/x). Where f is integrable
// across a real root a of S·T the constant is taken so that the answer is
// continuous there: σ·(G(x) − G(a)), at every such root where G takes the
// same value, and no answer where its values differ; at a pole of the
// radicand G(a) is infinite and each side keeps its own constant.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_square_factor_radical(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
