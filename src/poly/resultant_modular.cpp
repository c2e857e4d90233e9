#include "poly/resultant_modular.hpp"

#include <flint/ulong_extras.h>

#include <cmath>

#include "poly/budget_step.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

namespace {

// Below this much work (degree sum squared times result words) one FLINT call
// takes a few milliseconds at most.
constexpr double kDirectWork = double(1 << 22);

// Bits of Hadamard's bound ‖a‖^deg b · ‖b‖^deg a, plus one for the sign.
double bound_bits(const FmpzPoly& a, const FmpzPoly& b) {
  const double la = double(a.length()), lb = double(b.length());
  const double na = double(std::abs(fmpz_poly_max_bits(a.get()))) + std::log2(la) / 2 + 1;
  const double nb = double(std::abs(fmpz_poly_max_bits(b.get()))) + std::log2(lb) / 2 + 1;
  return (lb - 1) * na + (la - 1) * nb + 2;
}

}  // namespace

Fmpz integer_resultant(const FmpzPoly& a, const FmpzPoly& b) {
  Fmpz r;
  budget_step_or_throw();
  const double bits = (a.is_zero() || b.is_zero()) ? 0 : bound_bits(a, b);
  const double degrees = double(a.length() + b.length());
  if (degrees * degrees * (bits / 64 + 1) <= kDirectWork) {
    fmpz_poly_resultant(r.get(), a.get(), b.get());
    return r;
  }
  Fmpz modulus;
  fmpz_one(modulus.get());
  ulong p = UWORD(1) << (FLINT_BITS - 2);
  while (double(fmpz_bits(modulus.get())) <= bits) {
    budget_step_or_throw();
    p = n_nextprime(p, 1);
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
