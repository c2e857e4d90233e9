#include "poly/resultant_modular.hpp"

#include <flint/ulong_extras.h>

#include <cmath>
#include <vector>

#include "budget/budget_step.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

namespace {

// Half the base-2 logarithm of the exact squared 2-norm. The mantissa FLINT
// gives is truncated, so this is low by at most a few units in the last
// place; the caller's margin covers that.
double log2_norm(const FmpzPoly& p) {
  Fmpz sq;
  for (int64_t i = 0; i < p.length(); ++i) {
    const fmpz* c = p.get()->coeffs + i;
    fmpz_addmul(sq.get(), c, c);
  }
  slong e = 0;
  const double d = fmpz_get_d_2exp(&e, sq.get());
  return (std::log2(d) + double(e)) / 2;
}

// Bits of Hadamard's bound ‖a‖₂^deg b · ‖b‖₂^deg a, plus one for the sign
// and two of margin for the rounding of the logarithms.
double bound_bits(const FmpzPoly& a, const FmpzPoly& b) {
  return double(b.degree()) * log2_norm(a) + double(a.degree()) * log2_norm(b) + 3;
}

}  // namespace

ulong resultant_prime(size_t i) {
  thread_local std::vector<ulong> primes;
  while (primes.size() <= i) primes.push_back(n_nextprime(primes.empty() ? UWORD(1) << 62 : primes.back(), 1));
  return primes[i];
}

Fmpz integer_resultant(const FmpzPoly& a, const FmpzPoly& b) {
  Fmpz r;
  budget_step_or_throw();
  if (a.is_zero() || b.is_zero()) return r;
  const double bits = bound_bits(a, b);
  Fmpz modulus;
  fmpz_one(modulus.get());
  for (size_t i = 0; double(fmpz_bits(modulus.get())) <= bits; ++i) {
    budget_step_or_throw();
    const ulong p = resultant_prime(i);
    NmodPoly am(p), bm(p);
    fmpz_poly_get_nmod_poly(am.p, a.get());
    fmpz_poly_get_nmod_poly(bm.p, b.get());
    // A prime dividing a leading coefficient changes the degrees: unusable.
    if (nmod_poly_length(am.p) != a.length() || nmod_poly_length(bm.p) != b.length()) continue;
    const ulong rp = nmod_poly_resultant(am.p, bm.p);
    fmpz_CRT_ui(r.get(), r.get(), modulus.get(), rp, p, 1);
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
  }
  return r;
}

}  // namespace quorvane
