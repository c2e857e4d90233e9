#pragma once
// Factorisation of one large square-free monic polynomial over ℤ/pℤ (p an
// odd word-sized prime) in steps of one modular product or composition each,
// the budget asked at every step: distinct degrees by baby and giant
// Frobenius steps, then equal degrees by Cantor–Zassenhaus splitting with a
// fixed random seed. A
// single call of FLINT's factoriser on such a polynomial runs for seconds
// to hours with nothing able to stop it.
#include <flint/nmod_poly.h>

namespace quorvane {

// Parts longer than this take the staged path: FLINT's one call takes about
// a tenth of a second there and grows faster than the square of the length,
// while the staged path keeps within a factor of two of it.
inline constexpr slong kStagedFactorLength = 512;

// Appends the irreducible factors of f (exponent 1): by degree, and within a
// degree in the order the splitting finds them.
void factor_squarefree_staged(nmod_poly_factor_t result, const nmod_poly_t f);

}  // namespace quorvane
