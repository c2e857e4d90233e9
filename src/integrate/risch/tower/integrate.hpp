#pragma once
// The Risch algorithm on a certified tower of any height (elementary_tower.hpp),
// one level at a time: on the top level θ, Hermite reduction and the residues
// over the level below (a non-constant residue is the proof), then the
// polynomial part. Over θ = exp(η): the θ-free coefficient is integrated one
// level down, each c_k·θ^k needs y one level down with D(y) + k·η'·y = c_k
// (risch/rde/tower_elem.hpp; no solution is the proof). Over θ = log(g): from the
// top down ∫(a_i − (i+1)·b_(i+1)·θ') must be b_i + e·θ with b_i one level down
// and e constant. The first level is the one-generator case of one_level.hpp.
#include "integrate/risch/tower/elementary_tower.hpp"
#include "integrate/risch/risch_outcome.hpp"

namespace quorvane {

RischOutcome integrate_tower(const ElementaryTower& t, ExprId x, ExprPool& pool);

}  // namespace quorvane
