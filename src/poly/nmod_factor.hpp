#pragma once
// Factorisation over ℤ/pℤ (word-sized prime p) that a budget can stop.
#include <flint/nmod_poly.h>

namespace quorvane {

// Owner of one FLINT factor list over ℤ/nℤ.
struct NmodFactors {
  nmod_poly_factor_t f;
  NmodFactors() { nmod_poly_factor_init(f); }
  ~NmodFactors() { nmod_poly_factor_clear(f); }
  NmodFactors(const NmodFactors&) = delete;
  NmodFactors& operator=(const NmodFactors&) = delete;
};

// Appends what nmod_poly_factor of FLINT 2.9 appends (the same factors, in the
// same order, for parts of moderate length), taken stage by stage with a budget step before each long call:
// a polynomial in x^d is factored in x and each factor, inflated back, again;
// each square-free part goes to one equal-degree factoriser. Long parts (by
// factors_in_stages) are factored in the staged way of nmod_factor_staged.hpp
// instead, in its order. The modulus must be prime.
void factor_mod_p_in_stages(nmod_poly_factor_t result, const nmod_poly_t input);

}  // namespace quorvane
