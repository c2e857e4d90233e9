#include "validated/lambert_w.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

std::optional<double> lambert_w_f64(double x) {
  constexpr double kInvE = 0.36787944117144233;
  // -1/e with a margin of 1e-15, so inputs rounded just past the branch point still answer -1.
  constexpr double kLowerLimit = -0.36787944117144333;
  if (std::isnan(x) || x < kLowerLimit) return std::nullopt;
  if (x == 0) return 0.0;
  if (std::fabs(x + kInvE) < 1e-15) return -1.0;
  double w;
  if (x < 0) {
    // The series about the branch point: -1 + p - p²/3.
    double p = std::sqrt(std::max(2 * (x + kInvE), 0.0));
    w = (p / -3 + 1) * p - 1;
  } else if (x <= 1) {
    w = x;
  } else {
    w = std::log(x) - std::log(std::log(x));
  }
  double tol = std::max(std::fabs(x), 1.0) * 1e-15;
  for (int i = 0; i < 64; ++i) {
    double ew = std::exp(w);
    double r = w * ew - x;
    if (std::fabs(r) < tol) return w;
    double f1 = ew * (w + 1), f2 = ew * (w + 2);
    double d = 2 * f1 * f1 - r * f2;
    w = std::fabs(d) < 1e-300 ? w - r / f1 : w - 2 * r * f1 / d;  // Newton where Halley's denominator vanishes
    if (!std::isfinite(w)) return std::nullopt;
  }
  return w;
}

}  // namespace quorvane
