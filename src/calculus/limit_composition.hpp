#pragma once
// Limits through the outermost operation: f(u) for a function f continuous at
// the limit of u (or with a classical limit where u tends to +-infinity), and
// u^c for a constant exponent c; sums term by term, products factor by factor.
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome composition_limit(const LimitProblem& p, LimitContext& ctx);
// A sum, or a product with one sum factor multiplied out, whose terms have
// limits that add up (no oo - oo).
LimitOutcome termwise_limit(const LimitProblem& p, LimitContext& ctx);
// A product whose factors have limits that multiply (no 0 * oo; an infinite
// factor needs the decided sign of every finite one).
LimitOutcome factorwise_limit(const LimitProblem& p, LimitContext& ctx);

}  // namespace quorvane
