#pragma once
// All complex roots of a polynomial given by double coefficients, and their
// split into real roots and conjugate pairs. Doubles only: these places serve
// sampling and numeric checks, never an exact answer.
#include <complex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// Coefficients in ascending powers, the last one nonzero.
using F64Coefficients = std::vector<double>;

// n roots of a polynomial of degree n by a simultaneous Weierstrass
// (Durand–Kerner) iteration; none for no coefficients, empty for a constant.
// Roots that did not converge may be non-finite: callers test finiteness.
std::optional<std::vector<std::complex<double>>> complex_roots_f64(const F64Coefficients& c);

struct RootSplit {
  std::vector<double> real;
  std::vector<std::pair<double, double>> pairs;  // (real part, |imaginary part|)
};
// Roots with |im| < 1e-7 are real; another root pairs with its nearest free
// conjugate within 1e-5; the rest, and every non-finite root, are dropped.
RootSplit split_real_roots(const std::vector<std::complex<double>>& roots);

// p(t) by Horner's rule; 0 for no coefficients.
double horner_f64(const F64Coefficients& c, double t);

}  // namespace quorvane
