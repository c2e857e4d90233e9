#pragma once
// Rational residues made integer multiplicities of a divisor: each residue
// times the lcm L of all denominators, and the gcd G of those products, which
// divides them down to primitive coefficients.
#include <gmpxx.h>

#include <vector>

#include "integrate/algebraic/curves/residues.hpp"

namespace quorvane {

struct IntegerResidues {
  mpz_class lcm = 1;              // L
  std::vector<mpz_class> scaled;  // rᵢ·L, in the order of the places
  mpz_class gcd = 0;              // G, 0 when every residue is 0
};

IntegerResidues integer_residues(const std::vector<PlaceResidue>& places);

}  // namespace quorvane
