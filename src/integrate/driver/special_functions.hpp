#pragma once
// Antiderivatives that need a special function: Si, Ci, Ei, Shi, Chi of a·x
// over x, li of a linear argument, erf for the exponential of a quadratic
// and for x^n times it, erf of a real or an imaginary multiple of x for
// products of powers of sinh and cosh of one quadratic, and the Fresnel integrals for sin and cos of a quadratic (coefficients may
// be symbols free of x; a symbolic leading one is recorded as nonzero), and
// the dilogarithm for log(x)/(p·x + q), and log Γ and ψ for ψ and ψ' of a
// linear argument.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome special_function_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
