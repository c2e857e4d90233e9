#pragma once
// The antiderivative's value at a bound where substitution gives none: its
// one-sided limit from inside the interval, whichever the other bound is. A
// power u^e with u → 0 at a finite bound, or u → +∞ at an infinite one, has a
// limit that turns on the sign of e. That sign is decided (exactly, by the
// declared domains, or by balls for a constant: x^(−√2) at 0 is infinite) and
// the limit taken with e read so. An exponent with parameters whose sign stays
// open (x^(1 − a) at 0) is read as the sign that gives a finite value (e > 0 at
// a finite bound, e < 0 at an infinite one), and that sign is returned as the
// condition the value needs; a constant exponent of undecided sign is refused.
#include <expected>
#include <optional>
#include <string>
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
  std::vector<SideCondition> conditions;  // the sign each open exponent was read with
};

// The error is the reason the limit was not established. Throws
// BudgetExhausted when the limit stopped on the budget.
std::expected<BoundLimit, std::string> limit_at_bound(ExprId big_f, ExprId x, ExprId c, LimitDirection dir,
                                                     ExprPool& pool);

}  // namespace quorvane
