#pragma once
// Circular integrands in their exponential form over Q(i): sin u, cos u and
// tan u as rational functions of e^(i·u) turn f into an exponential integrand
// with Gaussian-rational coefficients, which the driver's Risch stages decide
// (∫x·e^x·sin x through x·e^((1 ± i)x)). The answer F comes back through
// e^(p + i·q) = e^p·(cos q + i·sin q); since F′ = f is real, Re F is an
// antiderivative too, and the real part is read off term by term, each term
// a Gaussian-rational constant times a factor free of i. An answer with i
// elsewhere (a logarithm of a complex argument) is declined. The real
// answer passes the verification gate against f as given.
#include <cstddef>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Circular calls rewritten at most: each doubles the exponentials the tower holds.
inline constexpr std::size_t kMaxCircularCalls = 6;
// Terms of the expanded exponential form at most, and of the expanded answer.
inline constexpr std::size_t kMaxExponentialTerms = 64;

StrategyOutcome trig_exponential_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
