#pragma once
// Dense polynomial in one anonymous indeterminate with exact rational
// coefficients, constant term first. Invariant: no trailing zero coefficient;
// the empty vector is the zero polynomial. Which symbol it stands for is the
// caller's business.
#include <gmpxx.h>

#include <vector>

namespace quorvane {

struct RatUniPoly {
  std::vector<mpq_class> coeffs;  // canonical rationals; coeffs[i] multiplies x^i

  static RatUniPoly x();
  static RatUniPoly trim(RatUniPoly p);
  static RatUniPoly scale(const RatUniPoly& p, const mpq_class& c);

  bool is_zero() const { return coeffs.empty(); }
  bool operator==(const RatUniPoly& o) const { return coeffs == o.coeffs; }
};

}  // namespace quorvane
