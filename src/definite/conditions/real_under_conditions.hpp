#pragma once
// Whether an expression free of the variable of integration is a finite real
// number wherever given conditions on its parameters hold: √u and log u real
// where the conditions (or the declared domains) keep u ≥ 0 and u > 0, u^−k
// finite where they keep u ≠ 0 (√((4a − 1)/4) under 4a − 1 > 0). A condition
// is matched on u less its positive factors, the form the conditions a value
// needs are stated in.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// False when that is not shown (not: complex or infinite somewhere).
bool real_under_conditions(ExprId e, const std::vector<SideCondition>& conditions, ExprPool& pool);

// Whether u > 0 where the conditions hold: stated, or by the declared domains.
bool positive_under_conditions(ExprId u, const std::vector<SideCondition>& conditions, ExprPool& pool);

}  // namespace quorvane
