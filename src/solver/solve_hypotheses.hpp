#pragma once
// The hypotheses the last exact solve on this thread relied on: coefficients
// assumed non-zero where it divided by them, and conditions on the parameters
// alone that the basis imposes (they must vanish), and solutions whose
// membership in their unknown's declared domain was not decided.
#include <optional>
#include <vector>

#include "kernel/expr.hpp"

namespace quorvane::solver {

struct SolveHypothesis {
  ExprId expr;
  bool vanishes = false;  // expr = 0 when true, expr ≠ 0 otherwise
  // Present: the condition is expr ∈ domain instead.
  std::optional<Domain> in_domain = std::nullopt;
};

void clear_solve_hypotheses();
// Each expression is recorded once, in insertion order.
void record_solve_hypothesis(SolveHypothesis h);
// The recorded hypotheses; the list is left empty.
std::vector<SolveHypothesis> take_side_conditions();

}  // namespace quorvane::solver
