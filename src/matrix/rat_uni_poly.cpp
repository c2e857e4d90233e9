// The Q[x] arithmetic of the normal forms, on the dense polynomials of the
// polynomial layer; only the extended gcd is this module's own.
#include "matrix/rat_uni_poly.hpp"

#include "base/internal_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane::normal_form {

RatUniPoly RatUniPoly::x() { return RatUniPoly{{mpq_class(0), mpq_class(1)}}; }

RatUniPoly RatUniPoly::constant(mpq_class c) {
  if (sgn(c) == 0) return {};
  return RatUniPoly{{std::move(c)}};
}

RatUniPoly RatUniPoly::trim(RatUniPoly p) { return {qpoly_trimmed(std::move(p.coeffs))}; }
RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) { return {qpoly_add(a.coeffs, b.coeffs)}; }
RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) { return {qpoly_sub(a.coeffs, b.coeffs)}; }
RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) { return {qpoly_mul(a.coeffs, b.coeffs)}; }
RatUniPoly RatUniPoly::scale(const RatUniPoly& a, const mpq_class& c) { return {qpoly_scale(a.coeffs, c)}; }
RatUniPoly RatUniPoly::monic() const { return {qpoly_monic(coeffs)}; }

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  if (trim(b).is_zero()) fatal("assertion failed: !b.is_zero()");
  auto [q, r] = qpoly_divrem(a.coeffs, b.coeffs);
  return {RatUniPoly{std::move(q)}, RatUniPoly{std::move(r)}};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) fatal("RatUniPoly::exquo: not divisible");
  return q;
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a0, const RatUniPoly& b0) {
  // Iterative form of the remainder-sequence recursion; s·a + t·b = g throughout.
  RatUniPoly a = trim(a0), b = trim(b0);
  if (a.is_zero() && b.is_zero()) return {RatUniPoly{}, constant(1), RatUniPoly{}};
  RatUniPoly s0 = constant(1), t0{}, s1{}, t1 = constant(1);
  while (!b.is_zero()) {
    auto [q, r] = divrem(a, b);
    RatUniPoly s2 = sub(s0, mul(q, s1));
    RatUniPoly t2 = sub(t0, mul(q, t1));
    a = std::move(b);
    b = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  const mpq_class u = 1 / a.lead();
  return {scale(s0, u), scale(t0, u), scale(a, u)};
}

}  // namespace quorvane::normal_form
