#pragma once
// Whether the side conditions of an answer can hold together. An answer under
// conditions no admissible value meets (r − 2 ≥ 0 beside −r − 2 ≥ 0) holds
// nowhere and is no answer. Decided exactly for the conditions that are
// polynomials in one parameter with rational coefficients, together with that
// parameter's declared domain, and for a real condition whose sign the sign
// decider fixes over every parameter's domain (−1 − a + 1/e < 0 for a
// positive a); the others are left aside, since a subset that cannot hold is
// enough.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// False when some parameter has no real value its domain admits that meets
// every such condition on it (irrational roots included, decided exactly);
// true otherwise, and where it is not decided.
bool conditions_may_hold(const std::vector<SideCondition>& conditions, ExprPool& pool);

// Whether one condition holds at every value the parameters' declared domains
// admit (true), at none (false); none when it holds at some only, or that is
// not decided. "Always" is its negation shown never to hold.
std::optional<bool> condition_always_holds(const SideCondition& condition, ExprPool& pool);

}  // namespace quorvane
