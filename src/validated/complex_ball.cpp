/*
 * Arithmetic on rectangular complex balls, built part by part from real balls. Negative powers go
 * through the positive power first and take one reciprocal at the end, so recip is the single
 * place where a power can fail, apart from the one exponent that cannot be negated.
 */
#include "validated/complex_ball.hpp"

#include <limits>

namespace quorvane {

ComplexBall ComplexBall::from_rational(const mpq_class& q) {
  return {ArbBall::from_rational(q, kComplexBallPrec), ArbBall::small_int(kComplexBallPrec, 0)};
}

ComplexBall ComplexBall::one() {
  return {ArbBall::small_int(kComplexBallPrec, 1), ArbBall::small_int(kComplexBallPrec, 0)};
}

ComplexBall ComplexBall::add(const ComplexBall& a, const ComplexBall& b) {
  return {ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im)};
}

ComplexBall ComplexBall::mul(const ComplexBall& a, const ComplexBall& b) {
  ArbBall ac = ArbBall::mul(a.re, b.re);
  ArbBall bd = ArbBall::mul(a.im, b.im);
  ArbBall ad = ArbBall::mul(a.re, b.im);
  ArbBall bc = ArbBall::mul(a.im, b.re);
  return {ArbBall::sub(std::move(ac), std::move(bd)), ArbBall::add(std::move(ad), std::move(bc))};
}

// Computes conj(z)/|z|²: for 3 + 4i, den is 25 and the parts are 3/25 and -4/25. A failed division
// in either part leaves no result.
std::optional<ComplexBall> ComplexBall::recip(const ComplexBall& z) {
  ArbBall den = ArbBall::add(ArbBall::mul(z.re, z.re), ArbBall::mul(z.im, z.im));
  auto re = ArbBall::checked_div(z.re, den);
  auto im = ArbBall::checked_div(ArbBall::neg(z.im), std::move(den));
  if (!re || !im) return std::nullopt;
  return ComplexBall{std::move(*re), std::move(*im)};
}

std::optional<ComplexBall> ComplexBall::powi(const ComplexBall& z, int64_t n) {
  if (n == 0) return one();
  // Must come before the negation below, which would overflow for this value.
  if (n == std::numeric_limits<int64_t>::min()) return std::nullopt;
  if (n < 0) {
    auto r = powi(z, -n);
    if (!r) return std::nullopt;
    return recip(*r);
  }
  ComplexBall result = one();
  ComplexBall base = z;
  uint64_t k = uint64_t(n);
  if (k & 1) result = mul(result, base);
  // Each round squares base and tests the next bit of k. For n = 5 result starts as z, base
  // becomes z² (bit clear) and then z⁴ (bit set), giving z⁵.
  while (k > 1) {
    base = mul(base, base);
    if (k & 2) result = mul(result, base);
    k >>= 1;
  }
  return result;
}

}  // namespace quorvane
