#pragma once
// The sign of a real constant whose value no ball can hold: 3^(2^60), its
// reciprocal, 3^(2^60)·sin(10^30), (1 + 10^-20)^(10^20) − 2. Each node is read
// as a sign and a ball around the natural logarithm of its magnitude, so a
// power is never expanded: |b^k| = exp(k·log |b|), a negative base keeps the
// parity of an integer exponent, and a sum is scaled by its largest term
// before its terms are added. Every bound is a ball, never a double.
#include <optional>

#include "eval/interval_eval.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// −1 or 1 when the balls at env's precision decide it (the symbols bound in
// env, pi among them, stand for their balls); none otherwise: a part with no
// ball, a sum whose terms cancel past the precision, a zero part.
std::optional<int> sign_by_magnitudes(ExprId e, const IntervalEnv& env, const ExprPool& pool);

}  // namespace quorvane
