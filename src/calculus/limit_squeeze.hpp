#pragma once
// The squeeze of a bounded factor: a product of functions bounded on the real
// line (sin, cos, atan, tanh, erf, ... by the table of calculus/at_infinity)
// and factors whose limit is 0 has the limit 0, whether or not the bounded
// factors have a limit themselves (x sin(1/x) at 0, sin(x)/x at infinity).
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome bounded_times_vanishing_limit(const LimitProblem& p, LimitContext& ctx);
// Whether u is real at every value of the variable near p's point, on the
// side approached, where u is defined (sqrt x is where x -> +infinity, not
// where x -> -infinity).
bool real_on_the_approach(ExprPool& pool, ExprId u, const LimitProblem& p);
// b^e for a base b that stays within [m, M], 0 < m <= M < oo, whether or not
// it has a limit ((2 + cos x)^(1/x) at infinity): log b is bounded, so b^e
// tends to 1 where e tends to 0, and to 0 or oo where e tends to +-oo with
// the whole range on one side of 1.
LimitOutcome bounded_base_power_limit(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
