// The Q[x] arithmetic of the normal forms, on the dense polynomials of the
// polynomial layer.
#include "matrix/rat_uni_poly.hpp"

#include "base/internal_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane::normal_form {

// Coefficients are stored by rising power, so index 1 holds the factor of x.
RatUniPoly RatUniPoly::x() { return RatUniPoly{{mpq_class(0), mpq_class(1)}}; }

RatUniPoly RatUniPoly::constant(mpq_class c) {
  // Zero is the empty coefficient list, not a list holding one 0, so a constant zero matches a
  // trimmed zero polynomial.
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
  // The divisor is trimmed for this check, so that a list of nothing but zeros also counts as
  // zero; dividing by it ends in a fatal error.
  if (trim(b).is_zero()) fatal("assertion failed: !b.is_zero()");
  auto [q, r] = qpoly_divrem(a.coeffs, b.coeffs);
  return {RatUniPoly{std::move(q)}, RatUniPoly{std::move(r)}};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  // For callers that know b divides a: x² − 1 by x − 1 gives x + 1, while x² + 1 leaves remainder
  // 2 and is fatal.
  if (!r.is_zero()) fatal("RatUniPoly::exquo: not divisible");
  return q;
}

// The order is s, t, g with s·a + t·b = g; NumberField::inv relies on s coming first.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a, const RatUniPoly& b) {
  QPolyXgcd r = qpoly_xgcd(a.coeffs, b.coeffs);
  return {RatUniPoly{std::move(r.s)}, RatUniPoly{std::move(r.t)}, RatUniPoly{std::move(r.g)}};
}

}  // namespace quorvane::normal_form
