#pragma once
// Structural questions the algebraic integrators ask of an integrand and of a
// radicand P: an exact zero, the degree read from the tree, the integer
// coefficients of P and the coefficients of a linear P. Only the last
// interns nodes (two Integers). (Dependence itself is the kernel's is_free_of,
// the split of factors by it the driver's partition_by_dependence, the exact
// rational square root rational_sqrt_exact_risch.)
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// An Integer or Rational 0 (a Float 0.0 is not exact).
bool is_exact_zero(ExprId e, const ExprPool& pool);

// The degree of e in x read from the unexpanded tree: x^n with a
// non-negative Integer n, sums (the largest degree), products (the sum) and
// parts free of x (0). None for anything else ((x + 1)² included) or a sum
// past 2³² − 1. Nothing cancels: x² − x² + 1 has degree 2.
std::optional<uint32_t> syntactic_degree(ExprId e, ExprId x, const ExprPool& pool);

// The coefficients of P as a polynomial in x with integer coefficients,
// constant term first, no trailing zero ([] for 0); none for anything else.
std::optional<std::vector<mpz_class>> radicand_integer_coeffs(ExprId p, ExprId x, const ExprPool& pool);

// (a, b) as Integer nodes for P = a·x + b + (higher terms, not looked at),
// integer coefficients and a ≠ 0; none otherwise. Callers have found P linear.
std::optional<std::pair<ExprId, ExprId>> linear_radicand_coeffs(ExprId p, ExprId x, ExprPool& pool);

}  // namespace quorvane
