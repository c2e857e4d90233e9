#pragma once
// The real zeros of a binomial c·x^n + d whose coefficients may hold
// parameters (x³ + a, 2·x⁴ − b): ±|d/c|^(1/n), as the declared domains give
// the sign of −d/c and the parity of n tells how many there are.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// Every real zero of g in x; none when g is no such binomial (n ≥ 2, c and d
// free of x) or the domains decide neither c ≠ 0 nor the sign of −d/c.
std::optional<std::vector<ExprId>> binomial_roots(ExprId g, ExprId x, ExprPool& pool);

}  // namespace quorvane
