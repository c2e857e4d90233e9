#pragma once
// The antiderivative's value at a bound where substitution gives none: its
// one-sided limit from inside the interval, whichever the other bound is. A
// power u^e with u → 0 at a finite bound and an exponent e of undecided sign
// (x^(1 − a) at 0) tends to 0 only for e > 0, and with u → +∞ at an infinite
// bound only for e < 0; the limit is taken with e read so, and that sign is
// returned as the condition the value needs (otherwise the power, and the
// integral with it, has no finite value there).
#include <expected>
#include <optional>
#include <vector>

#include "calculus/limit.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// The side from which [c, other] (or [other, c]) reaches its finite bound c:
// by the values when both have one, else by the sign the declared domains give
// other − c; two-sided when they leave it open. None for an empty interval.
std::optional<LimitDirection> inward_direction(ExprId c, ExprId other, ExprPool& pool);

struct BoundLimit {
  ExprId value;
  std::vector<SideCondition> conditions;  // e > 0 for each exponent read as positive
};

// Throws BudgetExhausted when the limit stopped on the budget.
std::expected<BoundLimit, LimitError> limit_at_bound(ExprId big_f, ExprId x, ExprId c, LimitDirection dir,
                                                     ExprPool& pool);

}  // namespace quorvane
