#pragma once
// Limits through step functions (floor, ceil, sign, heaviside). Near a point
// where the argument does not sit on a step, the function is constant; on a
// step, the side from which the argument arrives picks the value. A product
// c floor(u) (or ceil) with c -> 0 has the limit of c u, since the two differ
// by at most |c|.
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome step_function_limit(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
