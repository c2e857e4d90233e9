#pragma once
// Recognising u = a·x + b with a and b free of x (a nonzero), and the
// polynomial degree of an expression read off its tree without expanding it.
#include <gmpxx.h>

#include <optional>

#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

struct LinearForm {
  ExprId a;
  ExprId b;
};

// a·b^−1 as raw nodes.
inline ExprId divide(ExprPool& pool, ExprId a, ExprId b) { return pool.mul({a, pool.pow(b, pool.integer_i32(-1))}); }
// −e as a raw node.
inline ExprId negated(ExprPool& pool, ExprId e) { return pool.mul({pool.integer_i32(-1), e}); }

std::optional<LinearForm> linear_form(ExprId u, ExprId x, ExprPool& pool);

// A rule that divides by the coefficient a holds only where a ≠ 0: the
// condition to record when a is symbolic (none for a number).
std::vector<SideCondition> coefficient_conditions(ExprId a, ExprPool& pool);

// An upper bound of the degree in x when e is a polynomial in x built from
// sums, products and non-negative integer powers; none otherwise. Exact
// integers, so a huge exponent is measured before anything is expanded.
std::optional<mpz_class> polynomial_degree_bound(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace quorvane
