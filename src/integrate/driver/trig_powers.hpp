#pragma once
// Integer powers of sin, cos and tan of a linear argument: the reduction
// formulas for positive powers and for the reciprocal (csc, sec) powers,
// iterated, with the exponent bounded before any term is formed.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The largest positive power the reduction formula expands (one term per two degrees).
inline constexpr int64_t kMaxTrigPower = 400;

// The most negative power of sin or cos the reciprocal reduction takes.
inline constexpr int64_t kMaxReciprocalTrigPower = 8;

// e without unit factors: a reciprocal such as sec = 1/cos arrives as 1·cos^−1.
ExprId without_unit_factors(ExprId e, ExprPool& pool);

StrategyOutcome trig_power_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
