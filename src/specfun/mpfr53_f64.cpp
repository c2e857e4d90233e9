/*
 * Computes digamma and Bessel values by loading the double into a 53-bit MPFR number, applying the
 * MPFR function in place and rounding back to double.
 */
#include "specfun/mpfr53_f64.hpp"

#include <cmath>

#include "kernel/numbers.hpp"

namespace quorvane::kernels {

std::optional<double> digamma_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  // Zero fractional part marks a pole: −2 gives 0, −2.5 gives −0.5 and goes on.
  if (x <= 0.0 && x - std::trunc(x) == 0.0) return std::nullopt;
  Mpfr v(53);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  mpfr_digamma(v.get(), v.get(), MPFR_RNDN);
  return mpfr_get_d(v.get(), MPFR_RNDN);
}

double bessel_j_f64(long n, double x) {
  Mpfr v(53);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  mpfr_jn(v.get(), n, v.get(), MPFR_RNDN);
  return mpfr_get_d(v.get(), MPFR_RNDN);
}

}  // namespace quorvane::kernels
