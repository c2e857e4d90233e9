#pragma once
// Reference values at 200 bits and error measures in units in the last place.
#include <mpfr.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kernel/numbers.hpp"

namespace specfun_test {

using quorvane::Mpfr;
inline constexpr mpfr_prec_t kRefBits = 200;

// Error of a double against a high-precision reference, in ulps of the
// reference rounded to a double. Near a zero of an oscillating function the
// relative error is meaningless; `floor` then sets the scale (the envelope).
inline double ulp_error(double got, mpfr_srcptr ref, double floor = 0.0) {
  double r = mpfr_get_d(ref, MPFR_RNDN);
  if (std::fabs(r) < floor) r = floor;
  if (std::isinf(r)) return got == r ? 0.0 : INFINITY;
  double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
  if (r == 0.0) ulp = std::nextafter(0.0, 1.0);
  Mpfr d(kRefBits);
  mpfr_set_d(d.get(), got, MPFR_RNDN);
  mpfr_sub(d.get(), d.get(), ref, MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDN)) / ulp;
}

// Reference of a one-argument MPFR function at x.
using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
inline Mpfr reference(MpfrFn f, double x) {
  Mpfr in(kRefBits), out(kRefBits);
  mpfr_set_d(in.get(), x, MPFR_RNDN);
  f(out.get(), in.get(), MPFR_RNDN);
  return out;
}

// n points spread evenly over [lo, hi] with a deterministic jitter, so that
// they do not sit on round numbers.
inline std::vector<double> grid(double lo, double hi, int n) {
  std::vector<double> xs;
  for (int i = 0; i < n; ++i) {
    double f = (i + 0.5 + 0.37 * std::sin(1.7 * i)) / n;
    xs.push_back(lo + (hi - lo) * f);
  }
  return xs;
}

}  // namespace specfun_test
