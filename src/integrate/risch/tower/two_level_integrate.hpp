#pragma once
// The Risch algorithm on a two-level tower (two_level_tower.hpp), the upper
// generator in numerators only. Over θ2 = exp(η): the θ2-free coefficient is
// integrated on the lower level (its proof is a proof), each c_k·θ2^k needs
// y in Q(x)(θ1) with D(y) + k·η'·y = c_k (risch/rde/level.hpp; no solution is the
// proof). Over θ2 = log(g2): from the top down ∫(a_i − (i+1)·b_(i+1)·θ2') must
// be b_i + e·θ2 with b_i on the lower level and e constant; a lower-level
// proof at any degree is a proof (adding a constant multiple of θ2' never
// changes whether an integral is elementary), any other logarithm declines.
#include "integrate/risch/risch_outcome.hpp"
#include "integrate/risch/tower/two_level_tower.hpp"

namespace quorvane {

RischOutcome integrate_two_level(const TwoLevelTower& t, ExprId x, ExprPool& pool);

}  // namespace quorvane
