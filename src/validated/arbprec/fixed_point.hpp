#pragma once
// Fixed-point fractions of n limbs (the value F·2^(-64n), 0 <= F < 2^(64n))
// for the inner loops of the series kernels: a product costs one mpn call and
// drops less than one unit of the last limb, with none of MPFR's per-call
// rounding and exponent handling.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>

namespace quorvane::fixed {

inline constexpr int kMaxLimbs = 6;

// out := x·2^(64n - scale) truncated, for 0 <= x < 2^scale.
inline void from_float(mp_limb_t* out, mpfr_srcptr x, int n, int scale = 0) {
  mpn_zero(out, n);
  if (mpfr_zero_p(x)) return;
  const int m = int((mpfr_get_prec(x) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  const mp_limb_t* d = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  mp_limb_t top[kMaxLimbs + 1] = {};  // x's leading n limbs, the rest cut off
  const int kept = std::min(m, n);
  mpn_copyi(top + (n - kept), d + (m - kept), kept);
  const long shift = scale - long(mpfr_get_exp(x));  // x < 2^scale: not negative
  const long limbs = shift / GMP_NUMB_BITS, bits = shift % GMP_NUMB_BITS;
  if (limbs >= n) return;
  if (bits != 0)
    mpn_rshift(out, top + limbs, n - limbs, unsigned(bits));
  else
    mpn_copyi(out, top + limbs, n - limbs);
}

// out := a·b with the low half dropped; out may be a or b.
inline void mul(mp_limb_t* out, const mp_limb_t* a, const mp_limb_t* b, int n) {
  mp_limb_t prod[2 * kMaxLimbs];
  if (a == b)
    mpn_sqr(prod, a, n);
  else
    mpn_mul_n(prod, a, b, n);
  mpn_copyi(out, prod + n, n);
}

// out := the fraction f, rounded to nearest at out's precision.
inline void to_float(mpfr_ptr out, const mp_limb_t* f, int n) {
  int top = n - 1;
  while (top >= 0 && f[top] == 0) --top;
  if (top < 0) {
    mpfr_set_zero(out, 1);
    return;
  }
  mp_limb_t buf[kMaxLimbs];
  const unsigned lead = unsigned(__builtin_clzll(f[top]));
  if (lead != 0)
    mpn_lshift(buf, f, top + 1, lead);
  else
    mpn_copyi(buf, f, top + 1);
  mpfr_t view;
  mpfr_custom_init_set(view, MPFR_REGULAR_KIND, -mpfr_exp_t(GMP_NUMB_BITS) * (n - 1 - top) - mpfr_exp_t(lead),
                       (top + 1) * GMP_NUMB_BITS, buf);
  mpfr_set(out, view, MPFR_RNDN);
}

// out := 1 + r for r < 1/2, to within 2^(1-64n) before rounding to out's precision.
inline void to_float_one_plus(mpfr_ptr out, const mp_limb_t* r, int n) {
  mp_limb_t buf[kMaxLimbs];
  mpn_rshift(buf, r, n, 1);
  buf[n - 1] |= mp_limb_t(1) << (GMP_NUMB_BITS - 1);
  mpfr_t view;
  mpfr_custom_init_set(view, MPFR_REGULAR_KIND, 1, n * GMP_NUMB_BITS, buf);
  mpfr_set(out, view, MPFR_RNDN);
}

// out := 1 - x for 0 <= x < 1, rounded to out's precision.
inline void to_float_one_minus(mpfr_ptr out, const mp_limb_t* x, int n) {
  mp_limb_t buf[kMaxLimbs];
  if (mpn_neg(buf, x, n) == 0) {  // x = 0
    mpfr_set_ui(out, 1, MPFR_RNDN);
    return;
  }
  to_float(out, buf, n);
}

}  // namespace quorvane::fixed
