#include "specfun/dilog_gamma_f64.hpp"

#include <cmath>

#include "specfun/kernel_constants.hpp"

namespace quorvane::kernels {

namespace {

// Li2(z) = B(-ln(1 - z)) with B(c) = -c²/4 - c - c³ P(c²), P from B_2k/(2k+1)!.
double bernoulli_series(double c) {
  static constexpr double kCoef[10] = {0.027777777777777776,   -0.0002777777777777778, 4.72411186696901e-06,
                                       -9.185773074661964e-08, 1.8978869988971e-09,    -4.0647616451442256e-11,
                                       8.921691020456452e-13,  -1.9939295860721074e-14, 4.518980029619918e-16,
                                       -1.0356517612181247e-17};
  double u = c * c, p = 0.0;
  for (int k = 9; k >= 0; --k) p = p * u + kCoef[k];
  return -c * c / 4 - c - c * c * c * p;
}

// sin(pi x) with the argument reduced exactly first: pi·x itself would lose
// the small distance of x from an integer, where the sine is small.
double sin_pi(double x) {
  double n = std::nearbyint(x);
  double s = std::sin(kPi * (x - n));  // x - n is exact
  return std::fmod(n, 2.0) == 0.0 ? s : -s;
}

}  // namespace

std::optional<double> dilog_f64(double x) {
  if (!std::isfinite(x) || x > 1.0) return std::nullopt;
  if (x == 1.0) return kPiSquaredOver6;
  if (x < -1.0) {
    double l = std::log(-x);
    return -kPiSquaredOver6 - 0.5 * l * l - bernoulli_series(std::log1p(-1.0 / x));
  }
  if (x > 0.5) return kPiSquaredOver6 - std::log(x) * std::log1p(-x) - bernoulli_series(std::log1p(-(1.0 - x)));
  return bernoulli_series(std::log1p(-x));
}

double gamma_f64(double x) {
  static constexpr double kLanczos[9] = {0.9999999999998099,     676.5203681218851,    -1259.1392167224028,
                                         771.3234287776531,      -176.6150291621406,   12.507343278686905,
                                         -0.13857109526572012,   9.984369578019572e-06, 1.5056327351493116e-07};
  if (x <= 0.0 && std::floor(x) == x) return INFINITY;
  if (x < 0.5) return kPi / (sin_pi(x) * gamma_f64(1.0 - x));  // one level: 1 - x >= 0.5
  double z = x - 1.0;
  double t = (z + 7.0) + 0.5;
  double a = kLanczos[0];
  for (int i = 1; i < 9; ++i) a += kLanczos[i] / (z + i);
  // t^(z+1/2)·e^(-t) in two halves: t^(z+1/2) alone overflows from x ≈ 141 on,
  // although Γ(x) stays finite up to x ≈ 171.6.
  double half = std::pow(t, (z + 0.5) / 2);
  return (std::exp(-t) * half) * (half * kSqrtTwoPi) * a;
}

}  // namespace quorvane::kernels
