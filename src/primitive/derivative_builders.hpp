#pragma once
// Expressions shared by the derivatives of the special-function primitives:
// the integrand rules of Ei, Si, Ci, Shi, Chi, the Fresnel integrand, the
// dilogarithm's derivative, the elliptic Δ(φ, m) and the partials of the
// incomplete integral of the third kind. They only add nodes to the pool.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// F′(u) = g(u)·u⁻¹ for the integrals F of Ei, Si, Ci, Shi, Chi: the factors
// g(u) and u⁻¹.
std::array<ExprId, 2> expint_factors(ExprId u, ExprPool& pool, std::string_view g);
// √π as the exact node Γ(1/2): the symbol "pi" would be read as a free
// parameter wherever an expression is sampled, and a float is not exact.
ExprId sqrt_pi(ExprPool& pool);
// k·Γ(1/2)^(−1), that is k/√π.
ExprId over_sqrt_pi(int32_t k, ExprPool& pool);
// g(π/2·u²) with π = Γ(1/2)².
ExprId fresnel_integrand(std::string_view g, ExprId u, ExprPool& pool);
// −log(1 − u)·u⁻¹.
ExprId dilog_derivative(ExprId u, ExprPool& pool);
// sqrt(1 − m·sin²φ).
ExprId elliptic_delta(ExprId phi, ExprId m, ExprPool& pool);
// ∂/∂φ, ∂/∂n, ∂/∂m of EllipticPi(n, φ, m), in that order.
std::array<ExprId, 3> elliptic_pi_partials(ExprId n, ExprId phi, ExprId m, ExprPool& pool);
// n when the node is an Integer with 1 <= n <= 2^63 - 1.
std::optional<int64_t> positive_integer_arg(ExprId id, const ExprPool& pool);

}  // namespace quorvane
