/*
 * Estimates, before the arithmetic runs, how large a product, power, pseudo-division or
 * rational-function result could get, and raises OverflowError through refuse when the polynomial
 * layer's limits are passed. The product estimates multiply a bound on the number of terms by a
 * bound on the bits per coefficient, in double so that large factors cannot wrap. Univariate
 * checks read length and coefficient size directly, while multivariate ones first reduce each
 * operand to a Shape. The checks share no state and simply return when the operation may go ahead.
 */
#include "bindings/poly_size_guards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "bindings/py.hpp"
#include "poly/size_limits.hpp"

namespace quorvane::py {

namespace {

[[noreturn]] void refuse(std::string_view op) {
  raise(PyExc_OverflowError, fmt::format("{}: result beyond the size limit", op));
}

uint64_t bit_length(uint64_t n) {
  uint64_t b = 0;
  while (n) {
    ++b;
    n >>= 1;
  }
  return b;
}

// FLINT returns this size negated when some coefficient is negative, so the sign is dropped.
uint64_t max_bits(const UniPoly& p) { return uint64_t(std::abs(fmpz_poly_max_bits(p.poly.get()))); }

// Terms, largest coefficient size and the largest exponent of every slot.
struct Shape {
  uint64_t terms = 0;
  uint64_t bits = 0;
  std::vector<uint64_t> degrees;
};

Shape shape_of(const MultiPoly& p) {
  Shape s{p.terms.size(), max_coefficient_bits(p.terms), std::vector<uint64_t>(p.vars.size(), 0)};
  for (const auto& [v, c] : p.terms)
    for (size_t i = 0; i < v.size(); ++i) {
      if (i >= s.degrees.size()) s.degrees.resize(i + 1, 0);
      s.degrees[i] = std::max<uint64_t>(s.degrees[i], v[i]);
    }
  return s;
}

void check_shapes(std::string_view op, const Shape& a, const Shape& b) {
  if (a.terms == 0 || b.terms == 0) return;
  const size_t slots = std::max(a.degrees.size(), b.degrees.size());
  double dense_terms = 1;
  for (size_t i = 0; i < slots; ++i) {
    const uint64_t da = i < a.degrees.size() ? a.degrees[i] : 0;
    const uint64_t db = i < b.degrees.size() ? b.degrees[i] : 0;
    if (da + db > std::numeric_limits<uint32_t>::max()) refuse(op);
    dense_terms *= double(da + db + 1);
  }
  // Both bounds hold, so the smaller is used: two operands of 3 terms and degree 2 in a single
  // slot give min(9, 5) = 5.
  const double terms = std::min(double(a.terms) * double(b.terms), dense_terms);
  // A coefficient of the product sums at most min(terms) partial products, so that count's bit
  // length is added to both sizes: 3-bit and 4-bit coefficients with 2 terms give 3 + 4 + 2 + 1 =
  // 10.
  const double bits = double(a.bits + b.bits + bit_length(std::min(a.terms, b.terms)) + 1);
  if (terms * bits > kMaxPowerTotalBits) refuse(op);
}

}  // namespace

void check_unipoly_product(std::string_view op, const UniPoly& a, const UniPoly& b) {
  if (a.is_zero() || b.is_zero()) return;
  const uint64_t la = uint64_t(a.poly.length()), lb = uint64_t(b.poly.length());
  if (la + lb > kMaxDenseLength) refuse(op);
  const double bits = double(max_bits(a) + max_bits(b) + bit_length(std::min(la, lb)) + 1);
  if (double(la + lb) * bits > kMaxPowerTotalBits) refuse(op);
}

void check_unipoly_power(std::string_view op, const UniPoly& p, uint32_t e) {
  if (e <= 1 || p.is_zero()) return;
  const uint64_t degree = uint64_t(std::max<int64_t>(p.degree(), 0));
  if (degree > 0 && degree * e + 1 > kMaxDenseLength) refuse(op);
  if (!power_size_ok(max_bits(p), uint64_t(p.poly.length()), e, double(degree) * e + 1)) refuse(op);
}

void check_unipoly_pseudo_division(std::string_view op, const UniPoly& a, const UniPoly& b) {
  if (a.degree() < b.degree()) return;
  // l^d·a = q·b + r with d = deg a - deg b + 1: every coefficient may grow by d times the size of b's.
  const uint64_t d = uint64_t(a.degree() - b.degree()) + 1;
  const uint64_t lb = uint64_t(b.poly.length());
  const double per = double(max_bits(a)) + double(d) * double(max_bits(b) + bit_length(lb) + 1);
  if (per > double(kMaxPowerBits) || double(a.poly.length()) * per > kMaxPowerTotalBits) refuse(op);
}

void check_multipoly_product(std::string_view op, const MultiPoly& a, const MultiPoly& b) {
  check_shapes(op, shape_of(a), shape_of(b));
}

void check_rational_function_operation(std::string_view op, const RationalFunction& a, const RationalFunction& b) {
  const Shape an = shape_of(a.numer), ad = shape_of(a.denom), bn = shape_of(b.numer), bd = shape_of(b.denom);
  // Addition crosses numerators with denominators, while multiplication pairs like with like, so
  // all four products are checked whichever operator op names.
  check_shapes(op, an, bd);
  check_shapes(op, bn, ad);
  check_shapes(op, an, bn);
  check_shapes(op, ad, bd);
}

}  // namespace quorvane::py
