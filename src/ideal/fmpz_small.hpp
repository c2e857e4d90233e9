#pragma once
// Products and sums of FLINT integers with the common case inline: all
// operands word-size (not promoted to GMP) and the result still word-size.
// Fraction-free reduction of small systems spends most of its arithmetic on
// such numbers, where a library call costs more than the operation itself.
// Anything else goes to FLINT, so results are always exact.
#include <flint/fmpz.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace quorvane::ideal {

namespace small_detail {
inline bool all_small(fmpz a, fmpz b) { return !COEFF_IS_MPZ(a) && !COEFF_IS_MPZ(b); }
inline bool fits(slong v) { return v >= COEFF_MIN && v <= COEFF_MAX; }
}  // namespace small_detail

// out = a·b
inline void mul_small(fmpz* out, const fmpz* a, const fmpz* b) {
  slong p;
  if (small_detail::all_small(*a, *b) && !COEFF_IS_MPZ(*out) && !__builtin_mul_overflow(*a, *b, &p) &&
      small_detail::fits(p)) {
    *out = p;
    return;
  }
  fmpz_mul(out, a, b);
}

// v += a·b
inline void addmul_small(fmpz* v, const fmpz* a, const fmpz* b) {
  slong p, s;
  if (small_detail::all_small(*a, *b) && !COEFF_IS_MPZ(*v) && !__builtin_mul_overflow(*a, *b, &p) &&
      !__builtin_add_overflow(*v, p, &s) && small_detail::fits(s)) {
    *v = s;
    return;
  }
  fmpz_addmul(v, a, b);
}

// v -= a·b
inline void submul_small(fmpz* v, const fmpz* a, const fmpz* b) {
  slong p, s;
  if (small_detail::all_small(*a, *b) && !COEFF_IS_MPZ(*v) && !__builtin_mul_overflow(*a, *b, &p) &&
      !__builtin_sub_overflow(*v, p, &s) && small_detail::fits(s)) {
    *v = s;
    return;
  }
  fmpz_submul(v, a, b);
}

// v += a
inline void add_small(fmpz* v, const fmpz* a) {
  slong s;
  if (small_detail::all_small(*v, *a) && !__builtin_add_overflow(*v, *a, &s) && small_detail::fits(s)) {
    *v = s;
    return;
  }
  fmpz_add(v, v, a);
}

// out = gcd(a, b), non-negative
inline void gcd_small(fmpz* out, const fmpz* a, const fmpz* b) {
  if (small_detail::all_small(*a, *b) && !COEFF_IS_MPZ(*out)) {
    // |COEFF_MIN| fits an unsigned word, and so does the gcd of two such values.
    const ulong x = *a < 0 ? ulong(-*a) : ulong(*a), y = *b < 0 ? ulong(-*b) : ulong(*b);
    *out = slong(std::gcd(x, y));
    return;
  }
  fmpz_gcd(out, a, b);
}

// out = a / b, b a non-zero divisor of a
inline void divexact_small(fmpz* out, const fmpz* a, const fmpz* b) {
  if (small_detail::all_small(*a, *b) && !COEFF_IS_MPZ(*out)) {
    *out = *a / *b;
    return;
  }
  fmpz_divexact(out, a, b);
}

// Limbs of v (1 for a word-size value).
inline uint64_t limbs_of(const fmpz* v) {
  return COEFF_IS_MPZ(*v) ? uint64_t(std::abs(COEFF_TO_PTR(*v)->_mp_size)) : 1;
}

// Work of one product (or sum, with a one-limb multiplier) of a `limbs`-limb
// coefficient by a `multiplier_limbs`-limb one, in word operations: one for
// word-size values, so small systems count about as they did in steps.
inline uint64_t coefficient_work(uint64_t limbs, uint64_t multiplier_limbs) {
  const uint64_t small = std::min(limbs, multiplier_limbs), large = std::max(limbs, multiplier_limbs);
  // Past a few dozen limbs GMP multiplies sub-quadratically (Toom, FFT).
  if (small <= 16) return small * large;
  return uint64_t(4 * std::sqrt(double(small))) * large;
}

}  // namespace quorvane::ideal
