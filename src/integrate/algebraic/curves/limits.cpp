/*
 * Checks a curve y^n = P and an integrand's coefficients against the size caps and returns the
 * first refusal it meets.
 */
#include "integrate/algebraic/curves/limits.hpp"

namespace quorvane {

std::optional<IntegrationError> curve_refusal(uint64_t n, const QPoly& P, const std::vector<RatFn>& coefficients) {
  auto refuse = [](const char* why) { return IntegrationError::not_implemented(why); };
  if (n < 2) return refuse("a radical curve needs y^n with n ≥ 2");
  if (n > kMaxCurveRootOrder) return refuse("the root order of the curve is past the cap");
  const int64_t m = qpoly_degree(P);
  // Only the zero polynomial has a negative degree; a nonzero constant P passes.
  if (m < 0) return refuse("the curve polynomial P is zero");
  if (m > kMaxCurveDegree) return refuse("the degree of the curve polynomial is past the cap");
  for (size_t j = 0; j < coefficients.size(); ++j) {
    const RatFn& c = coefficients[j];
    // Zero entries are skipped before the index test, so padding at j ≥ n is accepted.
    if (c.is_zero()) continue;
    if (j >= n) return refuse("the integrand is not reduced modulo y^n − P");
    if (qpoly_degree(c.num) > kMaxCurveDegree || qpoly_degree(c.den) > kMaxCurveDegree) {
      return refuse("a coefficient degree of the integrand is past the cap");
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
