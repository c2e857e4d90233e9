#pragma once
// Rational places of a genus-one curve y² = P(x) and the exact torsion test of
// a Q-linear combination of them. A cubic P is a Weierstrass model with the
// point at infinity as origin; a quartic P is first carried to such a model
// by completing the square, after moving a rational point of the combination
// to infinity when its leading coefficient is no rational square. By Mazur's
// theorem a torsion point of an elliptic curve over Q has order at most 12,
// so a point none of whose first twelve multiples is the origin is of
// infinite order: a proof, not a search that gave up.
#include <cstdint>
#include <vector>

#include "integrate/algebraic/curves/residues.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

enum class GenusOneVerdict : uint8_t { Torsion, NonTorsion, Undecided };

struct TorsionResult {
  GenusOneVerdict verdict = GenusOneVerdict::Undecided;
  uint32_t order = 0;  // Torsion only: the least m with m·S = 0 (1 for S = 0)
};

// Σ cⱼ·Pⱼ over the places Pⱼ with their rational coefficients cⱼ in
// `residue` (Σ cⱼ·(Pⱼ − origin) as a divisor class; on a quartic model only
// Σ cⱼ = 0, a class free of the origin, is accepted; a place at infinity of a
// quartic names its branch, 0 for y ~ +√lc·x²): torsion exactly when the
// integer combination L·Σ cⱼ·Pⱼ is, L the common denominator. Undecided when
// P is not squarefree of degree 3 or 4, when a quartic model has neither a
// square leading coefficient nor a finite point with y ≠ 0 in the
// combination, when a point is not on the curve, or when the multipliers or
// the coordinates grow past the caps.
TorsionResult genus_one_torsion(const QPoly& P, const std::vector<PlaceResidue>& combination);

}  // namespace quorvane
