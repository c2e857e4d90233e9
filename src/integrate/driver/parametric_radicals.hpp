#pragma once
// A rational function times Q^(k/2), k odd, Q of degree one or two in x, with
// coefficients that may hold symbols free of x: for a linear Q by s = √Q into
// a rational integrand; for a quadratic Q a polynomial cofactor by an exact
// linear system (R·Q^(1/2−n) plus a multiple of ∫dx/√Q) and a cofactor with
// one pole x = r (of any order) by x − r = 1/t. Symbolic divisors are recorded as NonZero
// conditions; every candidate passes the verification gate.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome parametric_radical_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
