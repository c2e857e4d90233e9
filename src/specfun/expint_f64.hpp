#pragma once
// Double-precision exponential, trigonometric and hyperbolic integrals by power
// series, an asymptotic series and (complex) continued fractions.
#include <optional>
#include <utility>

namespace quorvane::kernels {

// Ei(x): no value at NaN, -inf at 0.
std::optional<double> ei_f64(double x);
// Ci(x): no value for x < 0 and NaN, -inf at 0, 0 at +inf.
std::optional<double> ci_f64(double x);
// Si(x): odd, ±pi/2 at ±inf, NaN propagates.
double si_f64(double x);
// Chi(x): no value for x < 0 and NaN, -inf at 0.
std::optional<double> chi_f64(double x);
// Shi(x): odd, NaN propagates.
double shi_f64(double x);
// (Si(x), Ci(x)) for x > 6 from the continued fraction of E1(ix).
std::pair<double, double> si_ci_continued_fraction(double x);

}  // namespace quorvane::kernels
