#pragma once
// With t = tan θ, atan(α·t + β) jumps by π where θ passes π/2 + kπ, though
// the integrand is continuous there. These write it as θ plus an arctangent
// whose quotient has no pole, which differs from it by a constant on each
// period and is continuous on the whole line.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// F(t) with every arctangent of a linear function of t = tan θ in its
// continuous form; the conditions on the parameters those forms hold under
// are added to `conditions`.
ExprId continuous_arctangents(ExprId F, ExprId t, ExprId theta, ExprPool& pool, std::vector<SideCondition>& conditions);

}  // namespace quorvane
