#pragma once
// c·sin(u)^m·cos(u)^n for one linear u and integers m, n of either sign
// (tan counted as sin/cos): with an odd positive power, the substitution
// t = cos u or t = sin u leaves a Laurent polynomial in t; with even powers of
// which one is negative, the other is expanded by sin² + cos² = 1 into powers
// of a single function. Every candidate passes the verification gate.
#include <cstdint>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The largest |m| and |n| the rule expands (one term per two degrees).
inline constexpr int64_t kMaxTrigMonomialPower = 64;

StrategyOutcome trig_monomial_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
