#pragma once
// Square roots of perfect squares of sines and cosines, circular or
// hyperbolic: √g = √k·|u|^e with u = sin θ, cos θ, sinh θ or cosh θ and k a
// positive rational (√(1 − cos 2x) = √2·|sin x|, √(coth² x − 1) = |sinh x|⁻¹).
// For f = c·(√g)^n with n odd and e·n < 0, f is infinite where u changes
// sign, so ∫f = c·k^(n/2)·sign(u)·∫u^(e·n) is continuous on each interval
// where f is finite once the logarithms of ∫u^(e·n) are taken of squares
// (ln A as ½·ln A²). sign(u) is written with the radical itself,
// √g/(√k·u^e). With e·n > 0 (|sin x|) f is finite where sign(u) jumps, and
// the rule refuses for the whole cascade: the stages after it would answer
// with that jump.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome absolute_root_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
