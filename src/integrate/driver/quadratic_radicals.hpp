#pragma once
// Square roots of a quadratic (or linear) polynomial over Q: P·√Q and P/√Q
// with P of degree at most one, by completing the square. 1/√Q becomes
// asinh, asin or a logarithm by the signs of the leading coefficient and the
// discriminant; √Q and the linear numerators reduce to it. Every candidate
// passes the verification gate.
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome quadratic_radical_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
