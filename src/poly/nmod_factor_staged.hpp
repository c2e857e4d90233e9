#pragma once
// Factorisation of one large square-free monic polynomial over ℤ/pℤ (p an
// odd word-sized prime) in steps of one modular product or composition each,
// the budget asked at every step: distinct degrees by baby and giant
// Frobenius steps, then equal degrees by Cantor–Zassenhaus splitting with a
// fixed random seed. A
// single call of FLINT's factoriser on such a polynomial runs for seconds
// to hours with nothing able to stop it.
#include <flint/nmod_poly.h>

#include "budget/budget_step.hpp"

namespace quorvane {

// Parts longer than this take the staged path: FLINT's one call takes about
// a tenth of a second there and grows faster than the square of the length,
// while the staged path keeps within a factor of two of it.
inline constexpr slong kStagedFactorLength = 512;

// Modulo a prime above kLargeModulus, FLINT's equal-degree splitting is far
// slower and its cost swings widely with the input: on x^100 - a modulo
// 2^61 - 1 one call takes up to 2.2 s (0.8 s modulo a 32-bit prime, 0.04 s
// modulo a 20-bit one), where the staged path takes at most 0.4 s, asks the
// budget throughout and is about as fast on random parts. There parts from
// this length on go staged.
inline constexpr slong kStagedFactorLengthLargeModulus = 65;
inline constexpr ulong kLargeModulus = ulong(1) << 24;

// Whether a square-free part of this length modulo the prime p is factored in
// stages (p = 2 has no square roots to split with and stays with FLINT).
constexpr bool factors_in_stages(slong length, ulong p) {
  if (p == 2) return false;
  return length > kStagedFactorLength || (p > kLargeModulus && length >= kStagedFactorLengthLargeModulus);
}

// Appends the irreducible factors of f (exponent 1): by degree, and within a
// degree in the order the splitting finds them. Each step is charged to
// `meter`, which the caller holds over the whole factorisation.
void factor_squarefree_staged(nmod_poly_factor_t result, const nmod_poly_t f, WorkMeter& meter);

}  // namespace quorvane
