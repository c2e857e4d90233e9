#pragma once
// Trager's ℚ-basis criterion for ∫ B·√P dx on y² = P when the residue
// divisor has places with irrational coordinates. The residues are written
// in one ℚ-basis of the field they live in; if the divisor of one basis
// component is not torsion in the Jacobian, the integral has no elementary
// logarithmic part. Only such a proof yields NonTorsion: whatever cannot be
// settled exactly (a component over a field where no torsion test is
// available, coordinates past the caps) is Undecided, and malformed input is
// Refused.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/alg_tower_galois.hpp"

namespace quorvane {

// A place of the residue divisor with rational coordinates and residue.
struct RationalResiduePlace {
  mpq_class x, y, residue;
  bool at_infinity = false;
  // At infinity for an even deg P: 0 for y ~ +√lc·x^(deg P/2), 1 for the other sign.
  uint8_t branch = 0;
};

// A place over a root of x_poly (monic of degree 1 for a rational x) with
// residue res_const(x) + res_y(x)·y; both parts of degree < deg x_poly.
struct AlgebraicResiduePlace {
  QPoly x_poly, res_const, res_y;
  uint64_t degree = 0;
};

enum class TragerVerdict : int32_t { Torsion = 0, NonTorsion = 1, Undecided = 2, Refused = -1 };

// The signed squarefree part k of q: q/k is the square of a rational
// (0 for 0). None when q is too large to factor within the caps.
std::optional<mpz_class> squarefree_kernel(const mpq_class& q);

// Every place of the second list over a rational x₀: y = ±ρ·√k with
// k = squarefree_kernel(P(x₀)), one √k per kernel for all places.
TragerVerdict trager_rational_places(const QPoly& P, const std::vector<RationalResiduePlace>& rational,
                                     const std::vector<AlgebraicResiduePlace>& algebraic);

// One place of degree 2: its four conjugates in one field, with their
// residues as vectors over that field's power basis.
struct ConjugatePlace {
  QPoly field_poly, x, y;
};
struct ConjugatePlaces {
  std::vector<ConjugatePlace> places;
  std::vector<std::vector<mpq_class>> residues;
};
// None when neither the normal quartic field nor the octic closure is found;
// every place is checked to lie on y² = P and the residues to sum to zero.
std::optional<ConjugatePlaces> quadratic_conjugate_places(const QPoly& P, const AlgebraicResiduePlace& place);

TragerVerdict trager_quadratic_place(const QPoly& P, const std::vector<RationalResiduePlace>& rational,
                                     const std::vector<AlgebraicResiduePlace>& algebraic);

}  // namespace quorvane
