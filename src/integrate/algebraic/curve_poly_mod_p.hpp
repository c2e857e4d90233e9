#pragma once
// Polynomials modulo a word-size prime for the arithmetic of curves reduced
// modulo p: FLINT's nmod_poly behind the few operations that divisor-class
// arithmetic and the torsion test need. The modulus is checked once, where a
// curve or a polynomial is first reduced; the operations take operands of one
// modulus.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/driver/integration_error.hpp"
#include "poly/nmod_poly.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

using FpPoly = NmodPoly;

// p itself when it is a prime below 2^63 (sums of two residues stay below 2^64);
// a zero modulus is a division by zero, any other one is refused as not implemented.
std::expected<uint64_t, IntegrationError> checked_prime_modulus(uint64_t p);

// q and a QPoly modulo the checked prime p; absent when p divides a denominator.
std::optional<uint64_t> rational_mod_p(const mpq_class& q, uint64_t p);
std::optional<FpPoly> qpoly_mod_p(const QPoly& a, uint64_t p);

// The polynomial with these coefficients (constant first, each reduced mod p).
FpPoly fp_poly(uint64_t p, const std::vector<uint64_t>& coeffs);
std::vector<uint64_t> fp_poly_coeffs(const FpPoly& a);
int64_t fp_poly_degree(const FpPoly& a);
bool fp_poly_is_zero(const FpPoly& a);
uint64_t fp_poly_eval(const FpPoly& a, uint64_t x);

FpPoly fp_poly_add(const FpPoly& a, const FpPoly& b);
FpPoly fp_poly_sub(const FpPoly& a, const FpPoly& b);
FpPoly fp_poly_neg(const FpPoly& a);
FpPoly fp_poly_mul(const FpPoly& a, const FpPoly& b);
// (a made monic, its leading coefficient); (0, 0) for the zero polynomial.
std::pair<FpPoly, uint64_t> fp_poly_monic(const FpPoly& a);
// Quotient and remainder; a zero divisor is a division by zero (E-INT-002).
std::expected<std::pair<FpPoly, FpPoly>, IntegrationError> fp_poly_divrem(const FpPoly& a, const FpPoly& b);

// g = s·a + t·b with g the monic gcd; all three zero when a = b = 0.
struct FpXgcd {
  FpPoly g, s, t;
};
FpXgcd fp_poly_xgcd(const FpPoly& a, const FpPoly& b);

// Whether a (nonzero) has no repeated factor over the algebraic closure of F_p.
bool fp_poly_squarefree(const FpPoly& a);

}  // namespace quorvane
