#pragma once
// Sines, cosines and tangents of k·x (integer k, 2 ≤ |k| ≤ 12) beside other
// trigonometric functions of x, and their hyperbolic counterparts: written as
// polynomials in sin x and cos x (sinh x and cosh x), cancelled over those
// generators, and the result integrated again; the answer passes the
// verification gate.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome trig_multiple_angle_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
