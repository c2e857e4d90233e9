#pragma once
// Hyperbolic integrands in their exponential form: sinh u = (e^u − e^−u)/2,
// cosh u = (e^u + e^−u)/2, tanh u = (e^2u − 1)/(e^2u + 1) turn f into an
// integrand of an exponential tower, which the driver's Risch stages decide
// (∫e^x/cosh x = log(e^2x + 1)). The answer, real since the form is, passes
// the verification gate against f as given.
#include <cstddef>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Hyperbolic calls rewritten at most: each doubles the exponentials the tower holds.
inline constexpr std::size_t kMaxHyperbolicCalls = 8;

StrategyOutcome hyperbolic_exponential_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
