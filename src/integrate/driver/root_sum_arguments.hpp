#pragma once
// P(x)·g(u) for u = c₁·√p₁ + c₂·√p₂, p₁ and p₂ linear in x with
// c₁²·p₁ − c₂²·p₂ = D a nonzero constant (√x − √(x + 1), D = −1), g an
// inverse circular or hyperbolic function and P a polynomial. u and
// c₁·√p₁ − c₂·√p₂ = D/u give each other, so c₁·√p₁ = (u + D/u)/2 and
// x = R(u) with R rational, on every branch of the roots: for x < 0 as for
// x > 0. The integral is H(u) with H = ∫P(R(w))·g(w)·R′(w) dw, whose
// derivative P(R(u))·g(u)·R′(u)·u′ is P(x)·g(u) wherever u and H are
// analytic. By parts would join √x·√(x + 1), which holds for x > −1 only.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome root_sum_argument_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
