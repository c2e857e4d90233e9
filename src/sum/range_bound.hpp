#pragma once
// The bounds of sums and products. A bound in which ∞ occurs is read as +∞ or
// −∞ only when it folds to one: c·∞ + d with rational c ≠ 0 and d. Anything
// else with ∞ in it (∞·x, ∞², ∞ − ∞, sin ∞) has no reading and is refused by
// the caller, never summed as a formula in ∞.
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

enum class RangeBound : uint8_t { Finite, PosInfinity, NegInfinity, Unreadable };

RangeBound read_range_bound(ExprPool& pool, ExprId bound);

}  // namespace quorvane
