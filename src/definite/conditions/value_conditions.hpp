#pragma once
// Where a parametric value has no value: the conditions its denominators, even
// roots, logarithms and powers with symbolic exponents put on the parameters
// (u ≠ 0, u ≥ 0, u > 0), so that every admissible value the answer does not
// hold at is named by a side condition, and the check that the sampled
// instances found no value the conditions missed.
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// The given conditions with those d needs, merged per expression (u ≠ 0 and
// u ≥ 0 make u > 0), less those the declared domains decide true. None when
// the domains decide one false: d then has no value at any admissible point.
std::optional<std::vector<SideCondition>> value_conditions(ExprId d, std::vector<SideCondition> given,
                                                           ExprPool& pool);

// An instance of the parameters of f, a and b (values their domains admit)
// at which every condition holds but d has no value: the refusal text, or none.
std::optional<std::string> uncovered_instance(ExprId d, const std::vector<SideCondition>& conditions, ExprId f,
                                              ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
