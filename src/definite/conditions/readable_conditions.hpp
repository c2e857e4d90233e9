#pragma once
// The side conditions of a definite integral as a reader gets them, tidied
// once where the answer leaves: each stated once (a ≠ 0 from two steps, or
// sqrt(a) ≠ 0 beside a ≠ 0, is one condition), only on the parameters (the
// antiderivative's conditions on the variable of integration say nothing
// once it is integrated out), and none that the declared domains or the
// numbers already decide (a ≠ 0 for a positive a, 2 ≠ 0, 3 − √3 ≠ 0). A
// condition is dropped only when it is decided true; one decided false stays.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

void tidy_side_conditions(std::vector<RewriteStep>& steps, ExprId x, ExprPool& pool);

}  // namespace quorvane
