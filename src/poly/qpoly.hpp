#pragma once
// Dense univariate polynomials over Q: a list of rationals, constant term
// first. Results are trimmed (no trailing zero; [] is the zero polynomial);
// operands may be untrimmed.
#include <gmpxx.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "flint/poly.hpp"

namespace quorvane {

using QPoly = std::vector<mpq_class>;

// The constant polynomial 1.
inline QPoly poly_one() { return {mpq_class(1)}; }
// n/1 exactly, on every platform (gmpxx has no constructor for a 64-bit
// integer where long is 32 bits wide).
mpq_class rational_from_i64(int64_t n);

QPoly qpoly_trimmed(QPoly p);
int64_t qpoly_degree(const QPoly& p);
// The coefficient of x^i (0 beyond the ends).
mpq_class qpoly_coeff(const QPoly& p, int64_t i);
QPoly qpoly_add(const QPoly& a, const QPoly& b);
QPoly qpoly_sub(const QPoly& a, const QPoly& b);
QPoly qpoly_scale(const QPoly& p, const mpq_class& c);
// Products longer than kMaxDenseLength are an InternalError; callers that
// take sizes from input check qpoly_product_fits first.
QPoly qpoly_mul(const QPoly& a, const QPoly& b);
QPoly qpoly_pow(const QPoly& p, uint32_t n);
bool qpoly_product_fits(const QPoly& a, const QPoly& b);
bool qpoly_power_fits(const QPoly& p, uint64_t n);
QPoly qpoly_derivative(const QPoly& p);
// p(x) by Horner's rule; the zero polynomial gives 0.
mpq_class qpoly_eval(const QPoly& p, const mpq_class& x);
// The divisor must be nonzero (InternalError otherwise).
std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b);
QPoly qpoly_quo(const QPoly& a, const QPoly& b);
QPoly qpoly_rem(const QPoly& a, const QPoly& b);
QPoly qpoly_monic(const QPoly& p);
QPoly qpoly_gcd(const QPoly& a, const QPoly& b);
QPoly qpoly_lcm(const QPoly& a, const QPoly& b);
// (s, t, g) with s·a + t·b = g, g the monic gcd (zero when both are zero,
// with s = 0 and t = 1), from the Euclidean remainder sequence.
struct QPolyXgcd {
  QPoly s, t, g;
};
QPolyXgcd qpoly_xgcd(const QPoly& a, const QPoly& b);
// The integer polynomial L·p, L the lcm of the coefficient denominators.
FmpzPoly qpoly_to_fmpz_poly(const QPoly& p);

}  // namespace quorvane
