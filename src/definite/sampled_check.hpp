#pragma once
// A bound with parameters (∫ from 1 to x, ∫ from 0 to R) leaves the numeric
// scans nothing to look at: the antiderivative's continuity between the bounds
// is checked instead on instances, the parameters set to values their declared
// domains admit, by a rigorous quadrature enclosure of each instance.
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

// Why the difference d is not the integral, when some admissible instance's
// enclosure excludes it; none when every instance agrees or none could be checked.
std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
