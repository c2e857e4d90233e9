#pragma once
// Double-precision dilogarithm (Bernoulli series with reflections) and gamma
// function (Lanczos approximation, g = 7, nine coefficients).
#include <optional>

namespace quorvane::kernels {

// Li2(x) for real x <= 1; no value above 1 or at non-finite x.
std::optional<double> dilog_f64(double x);
// Gamma(x); +inf at 0 and the negative integers, NaN propagates.
double gamma_f64(double x);

}  // namespace quorvane::kernels
