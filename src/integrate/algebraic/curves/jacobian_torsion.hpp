#pragma once
// Whether the residue divisor of a differential on y² = P(x), deg P ≥ 3, is
// torsion in the Jacobian: the residues become primitive integer
// coefficients, an even-degree curve is brought to odd degree by moving a
// rational root to infinity (with the places of higher degree, in their
// fields), and the order is decided by reduction modulo primes with the exact
// check over Q. Genus one is served for divisors over number fields; over Q
// the Weierstrass model with Mazur's bound decides more.
#include <cstdint>
#include <expected>
#include <vector>

#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/torsion.hpp"
#include "integrate/base/integration_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The verdict concerns Σ c·(place) with c the residues times the lcm of their
// denominators, divided by the gcd of all coefficients. Only n = 2 is served
// (other n ≥ 3 are undecided); n < 2 and P = 0 are refused (E-INT-001).
std::expected<TorsionVerdict, IntegrationError> jacobian_torsion_order(uint64_t n, const QPoly& p,
                                                                       const std::vector<PlaceResidue>& entries,
                                                                       const std::vector<ResiduePlace>& places);

}  // namespace quorvane
