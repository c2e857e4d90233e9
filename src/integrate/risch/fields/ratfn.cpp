/*
 * Computes with fractions of rational polynomials and keeps them in canonical form. Sums,
 * products, inverses and derivatives first form a raw fraction and pass it to make, which cancels
 * and rescales it. Comparing coefficient lists is a valid equality test only because of this step.
 */
#include "integrate/risch/fields/ratfn.hpp"

#include "base/internal_error.hpp"

namespace quorvane {

// Trimming comes first because the size tests and back() below take the last entry as the leading
// coefficient. For example 2x/(4x² − 2x) loses the factor x and becomes (1/2)/(x − 1/2).
RatFn RatFn::make(QPoly num, QPoly den) {
  num = qpoly_trimmed(std::move(num));
  den = qpoly_trimmed(std::move(den));
  if (den.empty()) fatal("RatFn: zero denominator");
  if (num.empty()) return {};
  // A constant numerator or denominator shares no factor with the other side.
  if (num.size() == 1 || den.size() == 1) {
    if (den.back() == 1) return {std::move(num), std::move(den)};
    // Both sides are scaled alike, so the value stays: 3/(2x + 4) becomes (3/2)/(x + 2).
    const mpq_class c = 1 / den.back();
    return {qpoly_scale(num, c), qpoly_scale(den, c)};
  }
  const QPoly g = qpoly_gcd(num, den);
  QPoly n1 = qpoly_quo(num, g), d1 = qpoly_quo(den, g);
  if (d1.back() != 1) {
    const mpq_class c = 1 / d1.back();
    n1 = qpoly_scale(n1, c);
    d1 = qpoly_scale(d1, c);
  }
  return {std::move(n1), std::move(d1)};
}

RatFn RatFn::from_int(int64_t n) { return make({mpq_class(mpz_class(static_cast<long>(n)))}, {mpq_class(1)}); }
RatFn RatFn::from_poly(const QPoly& p) { return make(p, {mpq_class(1)}); }
RatFn RatFn::from_rational(const mpq_class& c) { return from_poly({c}); }

// Negating a reduced fraction keeps it reduced: no gcd is needed.
RatFn RatFn::neg(const RatFn& a) { return {qpoly_scale(a.num, -1), a.den}; }

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
  return make(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
}

RatFn RatFn::sub(const RatFn& a, const RatFn& b) { return add(a, neg(b)); }

RatFn RatFn::mul(const RatFn& a, const RatFn& b) { return make(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den)); }

std::optional<RatFn> RatFn::inv(const RatFn& a) {
  if (a.is_zero()) return std::nullopt;
  // Swapping the sides keeps them coprime, but the new denominator need not be monic: 2x/(x + 1)
  // inverts to (x/2 + 1/2)/x.
  return make(a.den, a.num);
}

// Quotient rule over the squared denominator; 1/x gives (0·x − 1·1)/x² = −1/x².
RatFn ratfn_derivative(const RatFn& a) {
  return RatFn::make(qpoly_sub(qpoly_mul(qpoly_derivative(a.num), a.den), qpoly_mul(a.num, qpoly_derivative(a.den))),
                     qpoly_mul(a.den, a.den));
}

std::optional<RatFn> ratfn_log_derivative(QPoly q) {
  q = qpoly_trimmed(std::move(q));
  if (q.empty()) return std::nullopt;
  // Taken before q is moved away. A nonzero constant q yields the zero fraction, not an absent
  // result.
  QPoly d = qpoly_derivative(q);
  return RatFn::make(std::move(d), std::move(q));
}

}  // namespace quorvane
