#pragma once
// Limit strategies reading the leading term of a series: the one-sided
// expansion at a finite point, and the expansion in u = 1/|x| at +-infinity
// of expressions with roots or fractional powers.
#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome taylor_limit(const LimitProblem& p, LimitContext& ctx);
LimitOutcome radical_limit_at_infinity(const LimitProblem& p, LimitContext& ctx);

// The one-sided limit of the whole expression's principal values, read from
// the leading term of its expansion with complex coefficients: the value
// when that term is real, NotReal when its imaginary part is proven non-zero
// (the expression takes non-real values near the point on that side),
// declined otherwise. A side whose real expansion was refused for a part
// (√x at x < 0) is judged by this: √x·√x is real on both sides. With
// `whole_real`, a value only where the principal form simplifies to one free
// of i, so that the expression is real on that side, not only its limit.
LimitOutcome principal_side_limit(const LimitProblem& p, LimitContext& ctx, bool whole_real = false);

}  // namespace quorvane
