#pragma once
// Chebyshev's third binomial case: c·x^m·Y^r with Y = (a + b·xⁿ)^(1/s), s = 3
// or 4, n = j·s
// and (m + 1)/n + r/s an integer k. With t = x^j/Y,
//   f dx = c·(s/(n·a))·t^(s·k − r − 1)·(a/(1 − b·tˢ))^(k+1) dt,
// a rational function of t ((x³ + 1)^(−1/3) dx = dt/(1 − t³)). Y keeps the
// integrand's spelling, the principal power or the real cube root cbrt, so
// the answer is the same branch as the integrand.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Success, a budget stop, or declined (no such form, an inner decline, or a
// variable t whose jump at a zero of a + b·xⁿ the integrand does not share).
StrategyOutcome integrate_binomial_ratio(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
