/*
 * Implements exact arithmetic on a + b·√d. A result takes its d from whichever operand has one, so
 * rationals mix freely with field elements, and it keeps that d even when its b cancels to zero.
 */
#include "integrate/algebraic/curves/quadratic_number.hpp"

#include <algorithm>

#include "base/internal_error.hpp"

namespace quorvane {

namespace {

// The field of a result: the d of whichever operand has one.
const mpq_class& field_of(const QuadraticNumber& x, const QuadraticNumber& y) { return x.d != 0 ? x.d : y.d; }

std::strong_ordering compare(const mpq_class& x, const mpq_class& y) {
  const int c = cmp(x, y);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

std::strong_ordering QuadraticNumber::operator<=>(const QuadraticNumber& o) const {
  // Like equality, the order ignores d, so the two agree.
  if (const auto c = compare(a, o.a); c != 0) return c;
  return compare(b, o.b);
}

QuadraticNumber operator+(const QuadraticNumber& x, const QuadraticNumber& y) {
  return {x.a + y.a, x.b + y.b, field_of(x, y)};
}

QuadraticNumber operator-(const QuadraticNumber& x, const QuadraticNumber& y) {
  return {x.a - y.a, x.b - y.b, field_of(x, y)};
}

QuadraticNumber operator-(const QuadraticNumber& x) { return {-x.a, -x.b, x.d}; }

QuadraticNumber operator*(const QuadraticNumber& x, const QuadraticNumber& y) {
  const mpq_class& d = field_of(x, y);
  return {x.a * y.a + d * x.b * y.b, x.a * y.b + x.b * y.a, d};
}

QuadraticNumber operator/(const QuadraticNumber& x, const QuadraticNumber& y) {
  const mpq_class& d = field_of(x, y);
  // The norm of y. As d is not a square, it vanishes only for y = 0. For 1/(1 + √2): n = −1, q = 1
  // − √2, and the quotient is −1 + √2.
  const mpq_class n = y.a * y.a - d * y.b * y.b;
  if (n == 0) fatal("QuadraticNumber: division by zero");
  const QuadraticNumber q = x * QuadraticNumber(y.a, mpq_class(-y.b), d);
  return {q.a / n, q.b / n, d};
}

size_t coordinate_bits(const mpq_class& x) {
  // GMP ignores the sign and counts zero as one bit, so the result is at least 1.
  return std::max(mpz_sizeinbase(x.get_num_mpz_t(), 2), mpz_sizeinbase(x.get_den_mpz_t(), 2));
}

size_t coordinate_bits(const QuadraticNumber& x) { return std::max(coordinate_bits(x.a), coordinate_bits(x.b)); }

}  // namespace quorvane
