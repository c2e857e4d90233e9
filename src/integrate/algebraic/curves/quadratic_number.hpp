#pragma once
// Exact numbers a + b·√d of one quadratic field Q(√d), d a rational that is
// not a square: the coordinates of the places of y² = P over the roots of an
// irreducible quadratic, and of the points they give on a Weierstrass model.
// A rational number is the element with b = 0 and no d of its own, so it
// mixes with the elements of any field; two elements of different fields
// never meet (the callers build every element of one computation from one d).
#include <gmpxx.h>

#include <compare>

namespace quorvane {

struct QuadraticNumber {
  mpq_class a, b;
  mpq_class d;  // 0 while b is 0 and the number was made from a rational

  QuadraticNumber() = default;
  QuadraticNumber(const mpq_class& r) : a(r) {}  // NOLINT: rationals embed
  QuadraticNumber(int r) : a(r) {}               // NOLINT: so do small integers
  QuadraticNumber(mpq_class a_, mpq_class b_, mpq_class d_) : a(std::move(a_)), b(std::move(b_)), d(std::move(d_)) {}

  bool operator==(const QuadraticNumber& o) const { return a == o.a && b == o.b; }
  // Lexicographic on (a, b): an order for containers, not the real order.
  std::strong_ordering operator<=>(const QuadraticNumber& o) const;
  // a − b·√d.
  QuadraticNumber conjugate() const { return {a, mpq_class(-b), d}; }
  // a² − d·b².
  mpq_class norm() const { return a * a - d * b * b; }
};

QuadraticNumber operator+(const QuadraticNumber& x, const QuadraticNumber& y);
QuadraticNumber operator-(const QuadraticNumber& x, const QuadraticNumber& y);
QuadraticNumber operator-(const QuadraticNumber& x);
QuadraticNumber operator*(const QuadraticNumber& x, const QuadraticNumber& y);
// Division by zero is an internal error: the callers test for zero first.
QuadraticNumber operator/(const QuadraticNumber& x, const QuadraticNumber& y);

// The larger bit size of the rationals a and b.
size_t coordinate_bits(const QuadraticNumber& x);
size_t coordinate_bits(const mpq_class& x);

}  // namespace quorvane
