#pragma once
// Limits through the outermost operation: f(u) for a function f continuous at
// the limit of u (or with a classical limit where u tends to +-infinity), and
// u^c for a constant exponent c.
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome composition_limit(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
