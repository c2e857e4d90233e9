#pragma once
// The power pullback: an integrand x^(n−1)·g(xⁿ) that holds a fractional power
// of x integrates as (1/n)·∫g(u) du at u = xⁿ (x·√(x² + 1), x²·∛(x³ + 1)).
// The last strategy of the algebraic cascade.
#include <cstdint>
#include <optional>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Success, a budget stop (which ends the cascade), or declined.
StrategyOutcome power_pullback(ExprId f, ExprId x, IntegrationContext& ctx);

// Whether e holds a non-integer power (or sqrt, cbrt) of something that depends on x.
bool has_fractional_power(ExprId e, ExprId x, const ExprPool& pool);

// e = g(xⁿ)·x^k with g written in u and 0 ≤ k < n; none when e is no such form.
struct PullbackSplit {
  ExprId g;
  int64_t k;
};
std::optional<PullbackSplit> pullback_split(ExprId e, ExprId x, ExprId u, int64_t n, ExprPool& pool);

}  // namespace quorvane
