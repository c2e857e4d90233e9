/*
 * Keeps one list per thread that recording appends to and taking empties, so threads never see
 * each other's hypotheses.
 */
#include "solver/solve_hypotheses.hpp"

#include <algorithm>

namespace quorvane::solver {

namespace {

std::vector<SolveHypothesis>& hypotheses() {
  thread_local std::vector<SolveHypothesis> list;
  return list;
}

}  // namespace

void clear_solve_hypotheses() { hypotheses().clear(); }

void record_solve_hypothesis(SolveHypothesis h) {
  auto& list = hypotheses();
  // All three fields must match, so one expr may stand twice, once as vanishing and once as
  // non-zero.
  const bool known = std::any_of(list.begin(), list.end(), [&](const SolveHypothesis& o) {
    return o.expr == h.expr && o.vanishes == h.vanishes && o.in_domain == h.in_domain;
  });
  if (!known) list.push_back(h);
}

std::vector<SolveHypothesis> take_side_conditions() { return std::exchange(hypotheses(), {}); }

}  // namespace quorvane::solver
