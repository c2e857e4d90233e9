#pragma once
// Limit strategies reading the leading term of a series: the one-sided
// expansion at a finite point, and the expansion in u = 1/|x| at +-infinity
// of expressions with roots or fractional powers.
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome taylor_limit(const LimitProblem& p, LimitContext& ctx);
LimitOutcome radical_limit_at_infinity(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
