/*
 * Basic operations on dense rational polynomials; scaling passes its result through trim, so no
 * zero is left at the top.
 */
#include "kernel/rat_uni_poly.hpp"

namespace quorvane {

RatUniPoly RatUniPoly::x() { return RatUniPoly{{mpq_class(0), mpq_class(1)}}; }

RatUniPoly RatUniPoly::trim(RatUniPoly p) {
  while (!p.coeffs.empty() && sgn(p.coeffs.back()) == 0) p.coeffs.pop_back();
  return p;
}

RatUniPoly RatUniPoly::scale(const RatUniPoly& p, const mpq_class& c) {
  if (p.is_zero() || c == 1) return p;
  RatUniPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const mpq_class& a : p.coeffs) out.coeffs.push_back(a * c);
  // With c = 0 every product is zero and trim leaves the empty vector, the zero polynomial.
  return trim(std::move(out));
}

}  // namespace quorvane
