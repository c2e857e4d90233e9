#pragma once
// Double values of digamma and the Bessel functions J0, J1 through MPFR at 53
// bits (correctly rounded).
#include <optional>

namespace quorvane::kernels {

// psi(x): none for NaN and at the poles (0 and the negative integers).
std::optional<double> digamma_f64(double x);
// J_n(x) for n = 0 or 1; NaN gives NaN.
double bessel_j_f64(long n, double x);

}  // namespace quorvane::kernels
