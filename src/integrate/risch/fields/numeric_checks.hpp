#pragma once
// Double-precision probes of candidate antiderivatives. They only ever accept
// or reject a candidate; nothing is proved by them.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// The value of e with x set to x0, for e built from exact numbers, x, sums,
// products, powers and the calls exp, log, sqrt and cbrt of one argument;
// nothing for anything else (other symbols, Float literals, other calls): a
// small evaluator whose refusals are predictable, for the checks below.
// NaN and infinities are values: sqrt(−1) is NaN, cbrt(−8) is −2; callers
// test finiteness themselves.
std::optional<double> eval_f64_elementary(ExprId e, ExprId x, const ExprPool& pool, double x0);

// Whether F′ matches f at x = 0.55, 1.3 and 2.1 to a relative 1e-6·(|f| + 1).
// A point where F′ or f has no value, or where they differ, rejects; a NaN
// there does not reject but does not count either: at least two of the three
// points must agree with finite values.
bool numeric_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
