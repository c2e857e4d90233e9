#pragma once
// The squeeze of a bounded factor: a product of functions bounded on the real
// line (sin, cos, atan, tanh, erf, ... by the table of calculus/at_infinity)
// and factors whose limit is 0 has the limit 0, whether or not the bounded
// factors have a limit themselves (x sin(1/x) at 0, sin(x)/x at infinity).
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome bounded_times_vanishing_limit(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
