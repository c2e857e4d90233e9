#pragma once
// Double-precision elliptic integrals: the complete ones by the arithmetic-
// geometric mean, the incomplete ones by adaptive Simpson quadrature of their
// Legendre integrands.
#include <cstdint>
#include <optional>

namespace quorvane::kernels {

// One adaptive Simpson step on [a, b] with the integrand values fa = f(a),
// fb = f(b), fm = f((a+b)/2) and the Simpson estimate `whole` of [a, b].
// No value when a new sample of the integrand is NaN or infinite, or when the
// quadrature needs more than 2^18 samples (a pole inside [a, b]).
std::optional<double> elliptic_e_simpson(double m, int32_t depth, double a, double b, double fa, double fb,
                                         double fm, double whole, double tol);
std::optional<double> elliptic_f_simpson(double m, int32_t depth, double a, double b, double fa, double fb,
                                         double fm, double whole, double tol);
std::optional<double> elliptic_pi_simpson(double n, double m, int32_t depth, double a, double b, double fa,
                                          double fb, double fm, double whole, double tol);

// Legendre integrands: sqrt(1 - m sin²t), its reciprocal, and
// 1/((1 - n sin²t) sqrt(1 - m sin²t)) (NaN where 1 - n sin²t is exactly 0).
double elliptic_e_integrand(double m, double t);
double elliptic_f_integrand(double m, double t);
double elliptic_pi_integrand(double n, double m, double t);

// Complete integrals: K(m) absent for m >= 1; E(m) is 1 within 1e-15 of m = 1, absent above.
std::optional<double> elliptic_k_agm(double m);
std::optional<double> elliptic_e_agm(double m);

}  // namespace quorvane::kernels
