#pragma once
// Powers with a symbolic exponent n (free of x, not a number) of a linear
// u = a·x + b, which the power and substitution rules do not take apart:
// - g(uⁿ)·u^(k·n + n − 1), k an integer of either sign: the substitution
//   t = uⁿ, so ∫ = (1/(n·a))·∫tᵏ·g(t) dt for n ≠ 0, a ≠ 0;
// - P(x)·uⁿ with P a polynomial: P written in powers of u (its Taylor
//   expansion at the root of u), each term by the power rule, so the answer
//   holds for n + 1, …, n + deg P + 1 ≠ 0.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome power_argument_substitution_rule(ExprId f, ExprId x, IntegrationContext& ctx);
StrategyOutcome polynomial_times_symbolic_power_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
