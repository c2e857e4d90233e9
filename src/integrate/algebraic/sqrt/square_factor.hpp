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
// σ = √P·T·D₀/(S·√(N₀·D₀)) is 0/0 at the real roots of S and N₀, where f is
// finite; on the real line it is the sign of S·T·D₀, so the answer is
// written where it can be with a value there: √((x − a)²)·(G − G(a))/(x − a)
// with the quotient taken (G algebraic, a the one root where S turns sign),
// else with σ as √(Q²)/Q, Q = S·T·D₀, where f is finite at a root of N₀,
// else σ itself with those roots named.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_square_factor_radical(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
