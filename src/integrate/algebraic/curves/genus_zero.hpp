#pragma once
// Trager's ℚ-basis criterion for ∫ B·√P dx on y² = P when the residue
// divisor has places with irrational coordinates. The residues are written
// in one ℚ-basis of the field they live in; if the divisor of one basis
// component is not torsion in the Jacobian, the integral has no elementary
// logarithmic part. Only such a proof yields NonTorsion: whatever cannot be
// settled exactly (a component over a field where no torsion test is
// available, coordinates past the caps) is Undecided, and malformed input is
// Refused. NonTorsion proves non-elementarity only for the certified-complete
// residue divisor of the integrand: a partial divisor proves nothing.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/curves/alg_tower_galois.hpp"
#include "integrate/algebraic/curves/residues.hpp"

namespace quorvane {

// The residue divisor's two lists are those of certified_residue_divisor:
// PlaceResidue records for places with rational coordinates and residues,
// ConjugateResidue records for the pairs (θ, ±√P(θ)) over the roots θ of a
// factor, with residues rational_part(θ) ± radical_part(θ)·√P(θ).
enum class TragerVerdict : int32_t { Torsion = 0, NonTorsion = 1, Undecided = 2, Refused = -1 };

// The signed squarefree part k of q: q/k is the square of a rational
// (0 for 0). None when q is too large to factor within the caps.
std::optional<mpz_class> squarefree_kernel(const mpq_class& q);

// Every conjugate pair over a rational x₀ (a factor of degree 1): y = ±ρ·√k
// with k = squarefree_kernel(P(x₀)), one √k per kernel for all places.
TragerVerdict trager_rational_places(const QPoly& P, const std::vector<PlaceResidue>& rational,
                                     const std::vector<ConjugateResidue>& algebraic);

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
std::optional<ConjugatePlaces> quadratic_conjugate_places(const QPoly& P, const ConjugateResidue& place);

TragerVerdict trager_quadratic_place(const QPoly& P, const std::vector<PlaceResidue>& rational,
                                     const std::vector<ConjugateResidue>& algebraic);

}  // namespace quorvane
