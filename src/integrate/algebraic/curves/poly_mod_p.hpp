#pragma once
// Polynomials modulo a word-size prime for the arithmetic of curves reduced
// modulo p: FLINT's nmod_poly behind the few operations that divisor-class
// arithmetic and the torsion test need. The modulus is checked once, where a
// curve or a polynomial is first reduced; the operations take operands of one
// modulus. (The word-vector kit of modular/fp_field serves sparse
// interpolation; these names keep apart from its fp_poly_* ones.)
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "poly/nmod_poly.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// p itself when it is a prime below 2^63 (sums of two residues stay below 2^64);
// a zero modulus is a division by zero, any other one is refused as not implemented.
std::expected<uint64_t, IntegrationError> checked_prime_modulus(uint64_t p);

// q and a QPoly modulo the checked prime p; absent when p divides a denominator.
std::optional<uint64_t> rational_mod_p(const mpq_class& q, uint64_t p);
std::optional<NmodPoly> qpoly_mod_p(const QPoly& a, uint64_t p);

// The polynomial with these coefficients (constant first, each reduced mod p).
NmodPoly modp_poly(uint64_t p, const std::vector<uint64_t>& coeffs);
std::vector<uint64_t> modp_coeffs(const NmodPoly& a);
int64_t modp_degree(const NmodPoly& a);
bool modp_is_zero(const NmodPoly& a);
uint64_t modp_eval(const NmodPoly& a, uint64_t x);

NmodPoly modp_add(const NmodPoly& a, const NmodPoly& b);
NmodPoly modp_sub(const NmodPoly& a, const NmodPoly& b);
NmodPoly modp_neg(const NmodPoly& a);
NmodPoly modp_mul(const NmodPoly& a, const NmodPoly& b);
// (a made monic, its leading coefficient); (0, 0) for the zero polynomial.
std::pair<NmodPoly, uint64_t> modp_monic(const NmodPoly& a);
// Quotient and remainder; a zero divisor is a division by zero (E-INT-002).
std::expected<std::pair<NmodPoly, NmodPoly>, IntegrationError> modp_divrem(const NmodPoly& a, const NmodPoly& b);

// g = s·a + t·b with g the monic gcd; all three zero when a = b = 0.
struct ModpXgcd {
  NmodPoly g, s, t;
};
ModpXgcd modp_xgcd(const NmodPoly& a, const NmodPoly& b);

// Whether a (nonzero) has no repeated factor over the algebraic closure of F_p.
bool modp_squarefree(const NmodPoly& a);

}  // namespace quorvane
