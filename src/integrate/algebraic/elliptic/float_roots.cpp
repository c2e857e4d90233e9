/*
 * Finds all roots of a polynomial in doubles by improving n complex guesses together, then sorts
 * them into real values and conjugate pairs. The coefficients are first divided by the leading
 * one, which must therefore be nonzero. A guess that turns non-finite is returned as it is and
 * dropped by the split, so a caller that needs them all compares the counts.
 */
#include "integrate/algebraic/elliptic/float_roots.hpp"

#include <cmath>
#include <limits>

namespace quorvane {

std::optional<std::vector<std::complex<double>>> complex_roots_f64(const F64Coefficients& c) {
  if (c.empty()) return std::nullopt;
  const size_t n = c.size() - 1;
  std::vector<std::complex<double>> z;
  if (n == 0) return z;
  std::vector<double> monic(c.size());
  for (size_t i = 0; i < c.size(); ++i) monic[i] = c[i] / c[n];
  z.reserve(n);
  // The starting points 1, s, s², … are distinct: |s|² = 0.16 + 0.81 = 0.97, so their moduli
  // shrink. Equal guesses would make the product below zero.
  const std::complex<double> seed(0.4, 0.9);
  std::complex<double> power(1.0, 0.0);
  for (size_t j = 0; j < n; ++j, power *= seed) z.push_back(power);
  for (int sweep = 0; sweep < 500; ++sweep) {
    double largest = 0;
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> value(monic[n], 0.0);
      for (size_t i = n; i-- > 0;) value = value * z[k] + monic[i];
      std::complex<double> product(1.0, 0.0);
      for (size_t l = 0; l < n; ++l)
        if (l != k) product *= z[k] - z[l];
      const std::complex<double> step = value / product;
      // Updated in place: later roots in the same sweep already use the new value.
      z[k] -= step;
      const double size = std::abs(step);
      if (size > largest) largest = size;  // a NaN step never raises it
    }
    if (largest < 1e-14) break;
  }
  return z;
}

RootSplit split_real_roots(const std::vector<std::complex<double>>& roots) {
  RootSplit out;
  std::vector<bool> used(roots.size(), false);
  for (size_t i = 0; i < roots.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    const std::complex<double> r = roots[i];
    if (!std::isfinite(r.real()) || !std::isfinite(r.imag())) continue;
    if (std::fabs(r.imag()) < 1e-7) {
      out.real.push_back(r.real());
      continue;
    }
    size_t best = roots.size();
    double distance = std::numeric_limits<double>::infinity();
    for (size_t j = i + 1; j < roots.size(); ++j) {
      if (used[j]) continue;
      // Zero for an exact conjugate: 1 + 2i against 1 − 2i gives |2 − 2| + |1 − 1|.
      const double d = std::fabs(r.imag() + roots[j].imag()) + std::fabs(r.real() - roots[j].real());
      if (d < distance) {
        distance = d;
        best = j;
      }
    }
    if (best < roots.size() && distance < 1e-5) {
      used[best] = true;
      out.pairs.emplace_back(roots[best].real(), std::fabs(roots[best].imag()));
    }
  }
  return out;
}

double horner_f64(const F64Coefficients& c, double t) {
  double v = 0;
  for (size_t i = c.size(); i-- > 0;) v = v * t + c[i];
  return v;
}

}  // namespace quorvane
