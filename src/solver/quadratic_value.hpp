#pragma once
// The exact value of a constant expression in one quadratic field Q(√d):
// a + b·√d with rational a, b and a rational d that is not a square. The
// roots of the degree-2 back-substitution are of this form, and so are the
// coefficients they make when substituted into the next equation; with
// them exact, a discriminant that vanishes at an irrational double root is
// seen to be zero.
#include <gmpxx.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quorvane::solver {

struct QuadraticValue {
  mpq_class a, b;  // a + b·√d
  mpq_class d;     // 0 while b is 0
  bool is_zero() const { return a == 0 && b == 0; }
};

// Integers, rationals, sums, products, integer powers and square roots of
// rationals (√d of a negative d being i·√|d|), all within one field; absent
// for anything else, for two fields that differ, and for sizes past 2^22 bits.
std::optional<QuadraticValue> quadratic_value(ExprId e, const ExprPool& pool);

}  // namespace quorvane::solver
