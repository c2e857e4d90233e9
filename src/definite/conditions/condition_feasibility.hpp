#pragma once
// Whether the side conditions of an answer can hold together. An answer under
// conditions no admissible value meets (r − 2 ≥ 0 beside −r − 2 ≥ 0) holds
// nowhere and is no answer. Decided exactly for the conditions that are
// polynomials in one parameter with rational coefficients, together with that
// parameter's declared domain; the others are left aside, since a subset that
// cannot hold is enough.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// False when some parameter has no real value its domain admits that meets
// every such condition on it; true otherwise, and where it is not decided
// (a condition with an irrational root).
bool conditions_may_hold(const std::vector<SideCondition>& conditions, ExprPool& pool);

}  // namespace quorvane
