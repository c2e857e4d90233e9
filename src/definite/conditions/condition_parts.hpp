#pragma once
// The parts of a side condition that carry its truth, shared by the two
// places that state conditions on parameters (the conditions a value needs,
// and their readable form): positive factors change no sign, and
// u ≠ 0 holds exactly where each part that vanishes with u is nonzero.
#include <functional>

#include "kernel/pool.hpp"

namespace quorvane {

// u with its positive factors removed: the positive numbers and the factors
// the declared domains show positive, of a product or of a polynomial in one
// parameter (2·(a − 1) and 4a² − 4 are a − 1 for a > 0); −1 is kept where
// the factors left would change the sign. 1 when every factor is positive.
ExprId without_positive_factors(ExprId u, ExprPool& pool);

// Calls `part` for each part whose vanishing makes u vanish: the factors of a
// product, the base of a positive power, the argument of sqrt and abs, read
// up to `max_depth` levels (below them the part itself is named); exp and Γ,
// which never vanish, have none.
void for_each_vanishing_part(ExprId u, const ExprPool& pool, unsigned max_depth,
                             const std::function<void(ExprId)>& part);

}  // namespace quorvane
