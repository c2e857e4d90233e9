#pragma once
// An answer has a value wherever the integrand has one. A form may lose it
// at a point where it is continuous: √(s²)/s·(H − c) at a root of s, where
// H − c vanishes too (a removable 0/0), or a quotient by a root that
// vanishes where the root beside it does. Beside the point such a form
// agrees with a continuous antiderivative, so the seam check, which reads F
// beside its points, does not see it; this check reads F at them.
#include <gmpxx.h>

#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// The rational points where f has a value while F divides by zero or takes
// the logarithm of zero, but for those where a condition of the steps
// vanishes (a condition names the points where the answer does not hold, for
// the caller to read); empty when F has a value wherever f has one. Read
// exactly, with x put in and the constant simplified, at the rational real
// roots of what F divides by, takes a root of or the logarithm of.
std::vector<mpq_class> points_without_value(ExprId F, ExprId f, ExprId x, ExprPool& pool,
                                            std::span<const RewriteStep> steps = {});

}  // namespace quorvane
