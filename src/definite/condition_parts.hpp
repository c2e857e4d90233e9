#pragma once
// The parts of a side condition that carry its truth, shared by the two
// places that state conditions on parameters (the conditions a value needs,
// and their readable form): positive numeric factors change no sign, and
// u ≠ 0 holds exactly where each part that vanishes with u is nonzero.
#include <functional>

#include "kernel/pool.hpp"

namespace quorvane {

// u with its positive numeric factors removed (2·(a − 1) is a − 1); 1 when
// every factor is one.
ExprId without_positive_factors(ExprId u, ExprPool& pool);

// Calls `part` for each part whose vanishing makes u vanish: the factors of a
// product, the base of a positive power, the argument of sqrt and abs, read
// up to `max_depth` levels (below them the part itself is named).
void for_each_vanishing_part(ExprId u, const ExprPool& pool, unsigned max_depth,
                             const std::function<void(ExprId)>& part);

}  // namespace quorvane
