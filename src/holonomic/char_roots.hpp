#pragma once
// Polynomials over Q as coefficient vectors (lowest degree first, zero as [0])
// and the roots of a characteristic polynomial with exact multiplicities: the
// squarefree decomposition is exact, only the location of the roots is numeric.
#include <gmpxx.h>

#include <complex>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane::holonomic {

using RatCoeffs = std::vector<mpq_class>;

RatCoeffs trim_rational_coeffs(RatCoeffs c);
uint64_t rational_coeffs_degree(const RatCoeffs& c);
mpq_class rational_coeffs_eval(const RatCoeffs& c, const mpq_class& x);
RatCoeffs rational_coeffs_derivative(const RatCoeffs& c);
RatCoeffs rational_coeffs_monic(const RatCoeffs& c);
std::optional<std::pair<RatCoeffs, RatCoeffs>> rational_coeffs_divrem(const RatCoeffs& a, const RatCoeffs& b);
RatCoeffs rational_coeffs_gcd(const RatCoeffs& a, const RatCoeffs& b);
RatCoeffs asym_poly_add(const RatCoeffs& a, const RatCoeffs& b);
std::vector<int64_t> sorted_divisors(int64_t a);

// All complex roots of a polynomial with float coefficients (lowest first) by
// the simultaneous Weierstrass iteration; absent when it does not converge.
std::optional<std::vector<std::complex<double>>> complex_roots_weierstrass(std::vector<double> c);

struct CharRoot {
  double re = 0, im = 0, modulus = 0;
  uint64_t multiplicity = 1;
};

// Modulus-descending (stable); absent when the root finder fails.
std::optional<std::vector<CharRoot>> char_roots(const RatCoeffs& chi);
std::optional<mpq_class> exact_rational_root_near(const RatCoeffs& chi, double rho);
// alpha = -chi1(rho) / (rho chi'(rho)), with its exact value when rho is exact.
std::optional<std::pair<double, std::optional<mpq_class>>> dominant_exponent(const RatCoeffs& chi, const RatCoeffs& chi1,
                                                                             const std::optional<mpq_class>& rho_exact,
                                                                             double rho);

}  // namespace quorvane::holonomic
