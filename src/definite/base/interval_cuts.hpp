#pragma once
// Where a finite interval is cut so that an argument keeps one sign on each
// piece: the exact real roots of a polynomial strictly inside it, and the cut
// points in ascending order. Every comparison is made by the one sign decider
// on the difference as written, never by a double, so a root 10^-27 from a
// bound is placed on its side.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The sign of u − v; none when undecided.
std::optional<int> compare_points(ExprId u, ExprId v, ExprPool& pool);

// The exact real roots of p strictly inside (lo, hi); none when p has a root
// there that is neither rational nor a root of the quadratic left after the
// rational ones are divided out, or when a root's side of a bound is undecided.
std::optional<std::vector<ExprId>> roots_inside(const QPoly& p, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

// The cuts in ascending order, each once; none when two are not ordered by
// the decider.
std::optional<std::vector<ExprId>> ordered_cuts(std::vector<ExprId> cuts, ExprPool& pool);

}  // namespace quorvane
