#pragma once
// atan2, max and min of real constants, in the forms the rest of the system
// can decide: max and min are the argument their order picks, atan2 is an
// arctangent of one argument (shifted by ±π, or ±π/2 on the axis). Each
// asks the one sign decider for the signs it needs; an undecided sign leaves
// the call standing.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// max(a, b) (larger) or min(a, b) of two real constants whose order is
// decided: the argument it picks (a when they are equal); none otherwise.
// max(a, a) is a for any a.
std::optional<ExprId> decided_extremum(ExprId a, ExprId b, bool larger, ExprPool& pool);

// A constant with every atan2, max and min call (innermost first) replaced
// by its decided form, so that balls enclose it: atan2(y, x) is atan(y/x)
// for x > 0, atan(y/x) + π for x < 0 ≤ y, atan(y/x) − π for x < 0 and
// y < 0, ±π/2 for x = 0 and ±y > 0. Calls whose signs are undecided stay.
// The constant itself when it holds none of these calls.
ExprId with_decided_two_argument_calls(ExprId e, ExprPool& pool);

}  // namespace quorvane
