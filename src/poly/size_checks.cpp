/*
 * Judges from operand lengths, degrees and coefficient sizes alone whether a product, power or
 * pseudo-division stays within the polynomial layer's limits. The multivariate and
 * rational-function checks reduce each operand to a Shape and share one product test, while the
 * univariate ones read the polynomial directly. Size totals are formed in double, so a huge
 * estimate loses precision instead of wrapping round.
 */
#include "poly/size_checks.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

uint64_t bit_length(uint64_t n) {
  uint64_t b = 0;
  while (n) {
    ++b;
    n >>= 1;
  }
  return b;
}

// FLINT returns the bit count negated when some coefficient is negative, hence the absolute value.
uint64_t max_bits(const UniPoly& p) { return uint64_t(std::abs(fmpz_poly_max_bits(p.poly.get()))); }

// Terms, largest coefficient size and the largest exponent of every slot.
struct Shape {
  uint64_t terms = 0;
  uint64_t bits = 0;
  std::vector<uint64_t> degrees;
};

Shape shape_of(const MultiPoly& p) { return Shape{p.length(), p.coefficient_bits(), p.degrees()}; }

// Within the memory bound on the result and the work bound on forming it.
bool shapes_fit(const Shape& a, const Shape& b) {
  if (a.terms == 0 || b.terms == 0) return true;
  if (!product_size_ok(a.terms, a.bits, b.terms, b.bits, kMaxFlintProductWork)) return false;
  const size_t slots = std::max(a.degrees.size(), b.degrees.size());
  double dense_terms = 1;
  for (size_t i = 0; i < slots; ++i) {
    const uint64_t da = i < a.degrees.size() ? a.degrees[i] : 0;
    const uint64_t db = i < b.degrees.size() ? b.degrees[i] : 0;
    if (da + db > std::numeric_limits<uint32_t>::max()) return false;
    dense_terms *= double(da + db + 1);
  }
  // Either bound can be the smaller: (x + 1)(x + 1) has 4 term pairs but only 3 possible
  // exponents.
  const double terms = std::min(double(a.terms) * double(b.terms), dense_terms);
  // One coefficient sums at most min(terms) products, so the bit length of that count is added.
  const double bits = double(a.bits + b.bits + bit_length(std::min(a.terms, b.terms)) + 1);
  return terms * bits <= kMaxPowerTotalBits;
}

}  // namespace

bool unipoly_product_fits(const UniPoly& a, const UniPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  const uint64_t la = uint64_t(a.poly.length()), lb = uint64_t(b.poly.length());
  if (la + lb > kMaxDenseLength) return false;
  const double bits = double(max_bits(a) + max_bits(b) + bit_length(std::min(la, lb)) + 1);
  return double(la + lb) * bits <= kMaxPowerTotalBits;
}

bool unipoly_power_fits(const UniPoly& p, uint32_t e) {
  if (e <= 1 || p.is_zero()) return true;
  const uint64_t degree = uint64_t(std::max<int64_t>(p.degree(), 0));
  // A constant keeps length 1 under any exponent, so only its coefficient size is left to check.
  if (degree > 0 && degree * e + 1 > kMaxDenseLength) return false;
  return power_size_ok(max_bits(p), uint64_t(p.poly.length()), e, double(degree) * e + 1);
}

bool unipoly_pseudo_division_fits(const UniPoly& a, const UniPoly& b) {
  if (a.degree() < b.degree()) return true;
  // l^d·a = q·b + r with d = deg a - deg b + 1: every coefficient may grow by d times the size of b's.
  const uint64_t d = uint64_t(a.degree() - b.degree()) + 1;
  const uint64_t lb = uint64_t(b.poly.length());
  // For a 10-bit a, a 4-bit b of length 4 and d = 3 this gives 10 + 3·(4 + 3 + 1) = 34 bits.
  const double per = double(max_bits(a)) + double(d) * double(max_bits(b) + bit_length(lb) + 1);
  return per <= double(kMaxPowerBits) && double(a.poly.length()) * per <= kMaxPowerTotalBits;
}

bool multipoly_product_fits(const MultiPoly& a, const MultiPoly& b) { return shapes_fit(shape_of(a), shape_of(b)); }

bool rational_function_operation_fits(const RationalFunction& a, const RationalFunction& b) {
  const Shape an = shape_of(a.numer), ad = shape_of(a.denom), bn = shape_of(b.numer), bd = shape_of(b.denom);
  // Sums use both cross products, products the straight pairs and quotients the crossed ones, so
  // one answer covers them all.
  return shapes_fit(an, bd) && shapes_fit(bn, ad) && shapes_fit(an, bn) && shapes_fit(ad, bd);
}

}  // namespace quorvane
