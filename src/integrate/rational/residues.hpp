#pragma once
// The residues of a/d (d squarefree, gcd(a, d) = 1) are the values of
// h = a·d'⁻¹ mod d at the roots of d; their monic minimal polynomial over Q
// is the squarefree part of the Rothstein–Trager resultant res_x(a − t·d', d).
// It is found as the minimal polynomial of multiplication by h on Q[x]/(d),
// which needs no bivariate resultant.
#include <optional>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

// None when d' is not invertible modulo d (d not squarefree) or deg d < 1.
std::optional<QPoly> residue_minimal_polynomial(const QPoly& a, const QPoly& d);

// h = a·d'⁻¹ mod d: its value at each root of d is the residue of a/d there.
// None when d' is not invertible modulo d (d not squarefree) or deg d < 1.
std::optional<QPoly> residue_function(const QPoly& a, const QPoly& d);

// When h = a·d'⁻¹ mod d generates Q[x]/(d) (its minimal polynomial has
// degree deg d), the polynomial φ with x ≡ φ(h) mod d: the root of d whose
// residue is r is φ(r). None otherwise.
std::optional<QPoly> root_from_residue(const QPoly& a, const QPoly& d);

// Each monic irreducible factor of p over Q, repeated by its multiplicity, in
// the factoriser's order; none for the zero polynomial.
std::optional<std::vector<QPoly>> monic_irreducible_factors(const QPoly& p);

}  // namespace quorvane
