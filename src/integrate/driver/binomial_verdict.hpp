#pragma once
// Chebyshev's theorem on binomial differentials: for rational m, n, p and
// nonzero a, b, ∫ x^m·(a + b·xⁿ)^p dx is elementary exactly when p,
// (m + 1)/n or (m + 1)/n + p is an integer. An integrand of that shape with
// rational numbers for a, b and none of the three an integer gets the
// NonElementary verdict (√x·∛(1 + x), ∛(1 − x²)).
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<IntegrationError> binomial_verdict(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
