#pragma once
// The Risch algorithm on one generator over Q(x). Over θ = exp(η) or θ = log(g):
// Hermite reduction and the residues (risch/tower/hermite.hpp, risch/tower/residue.hpp),
// then the polynomial part: over exp, each θ^k term with k ≠ 0 needs a
// rational solution of y' + k·η'·y = a_k, whose absence is the proof; over
// log, each coefficient from the top down must integrate in Q(x) up to a
// constant multiple of log(g), and a logarithmic part of any other shape is
// the proof.
#include "integrate/risch/risch_outcome.hpp"
#include "integrate/risch/tower/simple_tower.hpp"

namespace quorvane {

RischOutcome integrate_one_level(const SimpleTower& t, ExprId x, ExprPool& pool);
// θ = exp(η) over Q(x)(L), η ∈ Q(x): the RDEs solved one power of L at a time.
RischOutcome integrate_exp_over_log(const ExpLogTower& t, ExprId x, ExprPool& pool);

}  // namespace quorvane
