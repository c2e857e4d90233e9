#pragma once
// Dense polynomials in one indeterminate over the rationals, constant term
// first, with no trailing zero (the empty vector is zero): the arithmetic of
// the Smith form over Q[x], the rational canonical form and the number
// fields of the eigen routines.
#include <gmpxx.h>

#include <tuple>
#include <utility>
#include <vector>

namespace quorvane::normal_form {

struct RatUniPoly {
  std::vector<mpq_class> coeffs;  // coeffs[i] multiplies x^i

  static RatUniPoly x();
  static RatUniPoly constant(mpq_class c);
  static RatUniPoly trim(RatUniPoly p);
  bool is_zero() const { return coeffs.empty(); }
  long degree() const { return long(coeffs.size()) - 1; }  // −1 for zero
  const mpq_class& lead() const { return coeffs.back(); }
  bool operator==(const RatUniPoly& o) const { return coeffs == o.coeffs; }

  static RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly scale(const RatUniPoly& a, const mpq_class& c);
  // (q, r) with a = q·b + r; b must be nonzero (fatal otherwise).
  static std::pair<RatUniPoly, RatUniPoly> divrem(const RatUniPoly& a, const RatUniPoly& b);
  // Fatal unless b divides a.
  static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
  // (s, t, g) with s·a + t·b = g, g monic (zero when both are zero).
  static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(const RatUniPoly& a, const RatUniPoly& b);
  RatUniPoly monic() const;
};

}  // namespace quorvane::normal_form
