#pragma once
// The simple radical Risch case: integrands holding exactly one radical
// y = P^(1/n), n ≥ 3, of a polynomial P (square roots are the square-root
// integrator's). Written as Σ c_i·y^i over Q(x), the rational part c_0 is
// integrated by the driver and each c_i·y^i (i ≥ 1) as b_i·y^i, where
// (b·y^i)' = (b' + b·i·P'/(n·P))·y^i, so b_i' + (i·P'/(n·P))·b_i = c_i over
// Q(x). No logarithmic part is sought on the curve, so a missing solution is
// reported as NonElementary for the cascade to turn into a refusal.
#include <cstddef>

#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Largest degree of P taken: the gcd, the irreducibility test and the
// equations all grow with it.
inline constexpr size_t kMaxSimpleRadicandDegree = 512;

// Success with the step "simple_radical_risch" (P squarefree) or
// "simple_radical_risch_general" (P monic with repeated factors);
// NonElementary when a component has no rational solution; NotImplemented
// when one is undecided; the error of the driver on c_0; else declined
// (another shape, a non-monic P with repeated factors, y^n − P reducible
// over some field of constants, or y written both as cbrt(P) and as a power
// of P). Where the integrand writes y as cbrt(P), the real root, so does the
// answer.
StrategyOutcome simple_radical_risch(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
