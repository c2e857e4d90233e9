#pragma once
// P·g(u) with P a polynomial in x, u a function of x (linear for the powers
// below) and g one of asin, acos, atan,
// asinh, acosh, atanh: by parts, Q·g(u) − ∫Q·g′(u)·u′ with Q = ∫P, the
// remaining algebraic integral handed to the driver. Not re-entered on one
// thread (the remainder has no inverse function left to take apart). Powers
// 2 to 12 of asin and acos (times a polynomial of degree at most 7) by the
// substitution t = asin u (acos u) into a polynomial in t times sines and cosines.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome inverse_trig_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
