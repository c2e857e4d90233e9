#pragma once
// The radicals R^(p1/q1), R^(p2/q2), … of one radicand R in an integrand,
// read as powers of the single radical R^(1/L), L = lcm(q1, q2, …): √x and
// x^(1/3) are t³ and t² for t = x^(1/6), so a substitution for that one
// radical rationalises them all.
#include <optional>

#include "integrate/algebraic/parametrize/shared.hpp"

namespace quorvane {

// The radical R^(1/L) of f, or none when f holds radicals of two radicands,
// none at all, or L above kMaxRootIndex. A real cube root cbrt(R) counts as
// R^(1/3) only beside a root of even index of R, which keeps f real only
// where R ≥ 0 and the two agree; the radical is from_cbrt when every
// occurrence is a cbrt call.
std::optional<Radical> common_radical(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace quorvane
