/*
 * Evaluates the exponential, trigonometric and hyperbolic integrals, choosing a method by the size
 * of the argument. Power series serve small arguments, while continued fractions or an asymptotic
 * sum take over for larger ones. The public functions settle NaN, zero and infinity first, so the
 * helpers see finite nonzero input; the hyperbolic pair reuses the Ei and E1 helpers above 6.
 */
#include "specfun/expint_f64.hpp"

#include <cmath>
#include <complex>

#include "specfun/kernel_constants.hpp"

namespace quorvane::kernels {

namespace {

// E1(y) for y >= 1 by the modified Lentz method on its continued fraction.
double e1_continued_fraction(double y) {
  // The fraction has numerators −i² and denominators y+1, y+3, y+5, so y = 2 gives 1/(3 − 1/(5 −
  // 4/(7 − …))). The factor e^(−y) is applied at the end.
  double b = 1.0 + y, c = kLentzTiny, d = 1.0 / b, h = d;
  for (int i = 1; i <= 1000; ++i) {
    double a = -double(i) * double(i);
    b += 2.0;
    d = 1.0 / (a * d + b);
    c = a / c + b;
    double delta = c * d;
    h *= delta;
    if (std::fabs(delta - 1.0) <= kLentzTolerance) break;
  }
  return std::exp(-y) * h;
}

// Ei(x) for x > 0: series up to 45, asymptotic above.
double ei_positive(double x) {
  if (x <= 45.0) {
    double e = 1.0, sum = 0.0;
    for (int k = 1; k <= 500; ++k) {
      // e holds x^k/k! and t is x^k/(k·k!); for x = 2 the terms run 2, 1, 0.444.
      e *= x / k;
      double t = e / k;
      sum += t;
      if (t < sum * kSeriesTolerance) break;
    }
    return std::log(x) + kEulerGamma + sum;
  }
  double term = 1.0, sum = 1.0, previous = INFINITY;
  for (int k = 1; k <= 200; ++k) {
    term *= k / x;
    // The terms k!/x^k shrink until k reaches x and then grow without limit, so the sum must stop
    // at the smallest one.
    if (term > previous) break;
    sum += term;
    if (term < sum * kSeriesTolerance) break;
    previous = term;
  }
  return std::exp(x) / x * sum;
}

// Joint series of the odd (S) and even (C) parts, signed for the trigonometric
// integrals and all positive for the hyperbolic ones.
struct OddEven {
  double odd, even;
};
OddEven joint_series(double y, bool alternating) {
  double e = 1.0, s = 0.0, c = 0.0;
  for (int k = 1;; ++k) {
    e *= y / k;
    double t = e / k;
    // Signs run +, −, −, + from k = 1, which makes each of the two interleaved sums alternate on
    // its own.
    bool negative = alternating && (k % 4 == 2 || k % 4 == 3);
    double term = negative ? -t : t;
    if (k % 2 == 1) s += term;
    else c += term;
    if (k == 400) break;
    // Terms can grow until k is near y, so the size test waits beyond that: for y = 6 it first
    // applies at k = 15 when alternating, at k = 9 otherwise.
    double start = alternating ? 2 * y + 2 : y + 2;
    double scale = alternating ? std::fabs(s) + std::fabs(c) + 1 : s + c + 1;
    if (k > start && t < scale * kSeriesTolerance) break;
  }
  return {s, c};
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0.0) return -INFINITY;
  // The limits at infinity (the finite branches would form inf/inf or 0*inf).
  if (std::isinf(x)) return x > 0 ? INFINITY : -0.0;
  if (x > 0.0) return ei_positive(x);
  double y = -x;
  if (x > -1.0) {
    double e = 1.0, sum = 0.0;
    for (int k = 1;; ++k) {
      e *= y / k;
      double t = e / k;
      sum += (k % 2 == 1) ? t : -t;
      if (t < (std::fabs(sum) + 1.0) * kSeriesTolerance || k == 200) break;
    }
    // The bracket is E1(y), and Ei(x) = −E1(−x). For x = −0.5 the sum is about 0.4438, giving Ei ≈
    // −0.5598.
    return -(-kEulerGamma - std::log(y) + sum);
  }
  return -e1_continued_fraction(y);
}

std::pair<double, double> si_ci_continued_fraction(double x) {
  using C = std::complex<double>;
  C b(1.0, x), c(kLentzTiny, 0.0), d = 1.0 / b, h = d;
  for (int i = 2; i <= 2000; ++i) {
    double a = -double(i - 1) * double(i - 1);
    b += 2.0;
    d = 1.0 / (a * d + b);
    c = b + a / c;
    C delta = c * d;
    h *= delta;
    if (std::fabs(delta.real() - 1.0) + std::fabs(delta.imag()) < kLentzTolerance) break;
  }
  double s, co;
  ::sincos(x, &s, &co);
  // Multiplying by e^(−ix) makes h equal E1(ix) = −Ci(x) + i(Si(x) − π/2), from which both results
  // are read.
  h = C(co, -s) * h;
  return {kHalfPi + h.imag(), -h.real()};
}

std::optional<double> ci_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -INFINITY;
  if (x == INFINITY) return 0.0;
  if (x > 6.0) return si_ci_continued_fraction(x).second;
  return std::log(x) + kEulerGamma + joint_series(x, true).even;
}

double si_f64(double x) {
  // Negative zero matches here too, so both zeros return +0.0.
  if (x == 0.0) return +0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? kHalfPi : -kHalfPi;
  double y = std::fabs(x);
  double v = y > 6.0 ? si_ci_continued_fraction(y).first : joint_series(y, true).odd;
  return std::copysign(v, x);
}

std::optional<double> chi_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -INFINITY;
  if (x == INFINITY) return INFINITY;
  if (x <= 6.0) return std::log(x) + kEulerGamma + joint_series(x, false).even;
  // Ei = Chi + Shi and E1 = Shi − Chi, so half the difference is Chi; shi_f64 takes half the sum.
  return (ei_positive(x) - e1_continued_fraction(x)) / 2;
}

double shi_f64(double x) {
  if (x == 0.0) return +0.0;
  if (std::isnan(x) || std::isinf(x)) return x;
  double y = std::fabs(x);
  double v = y <= 6.0 ? joint_series(y, false).odd : (ei_positive(y) + e1_continued_fraction(y)) / 2;
  return std::copysign(v, x);
}

}  // namespace quorvane::kernels
