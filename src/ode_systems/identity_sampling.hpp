#pragma once
// A cheap refutation of a claimed identity e = 0: e evaluated in ball
// arithmetic with every free symbol at a few rational sample points. A ball
// that excludes zero proves the claim false; anything else proves nothing.
#include "kernel/pool.hpp"

namespace quorvane {

bool refuted_by_sampling(ExprId e, const ExprPool& pool);

}  // namespace quorvane
