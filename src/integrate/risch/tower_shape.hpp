#pragma once
// The routing test of the driver: integrands the rule table handles poorly
// and the Risch stage decides, tried by the Risch stage first. True when a
// generator (an exp or log call of x) sits inside another generator's
// argument, or inside a sum raised to a negative integer power.
#include "kernel/pool.hpp"

namespace quorvane {

bool is_risch_tower_integrand(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace quorvane
