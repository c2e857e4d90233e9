#pragma once
// Upper bounds of non-negative reals as a 64-bit significand and an exponent,
// every operation rounding up: the cheap arithmetic of ball radii, which only
// need to stay above the true error, never to be accurate to the last bit.
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace quorvane {

struct MagBound {
  // man·2^(exp - 64), man's top bit set; man = 0 is the bound 0.
  uint64_t man = 0;
  int64_t exp = 0;

  // |x| rounded up; x must be a number (zero or regular).
  static MagBound of_abs(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return {};
    const mp_limb_t* d = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
    const int64_t n = (mpfr_get_prec(x) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
    bool sticky = false;
    for (int64_t i = 0; i + 1 < n; ++i) sticky |= d[i] != 0;
    return rounded(d[n - 1], sticky, mpfr_get_exp(x));
  }

  // |v| for a finite double, exactly (53 bits fit).
  static MagBound of_double(double v) {
    if (v == 0) return {};
    int e = 0;
    const double f = std::frexp(std::fabs(v), &e);  // in [1/2, 1)
    return {uint64_t(std::ldexp(f, 64)), e};
  }

  MagBound scaled(int64_t k) const { return man == 0 ? *this : MagBound{man, exp + k}; }

  static MagBound add(MagBound a, MagBound b) {
    if (a.man == 0) return b;
    if (b.man == 0) return a;
    if (a.exp < b.exp) std::swap(a, b);
    const int64_t shift = a.exp - b.exp;
    // A part shifted out entirely is below one unit of a: one unit covers it.
    if (shift >= 64) return carry(static_cast<unsigned __int128>(a.man) + 1, a.exp);
    const uint64_t kept = shift == 0 ? b.man : b.man >> shift;
    const bool lost = shift != 0 && (b.man << (64 - shift)) != 0;
    return carry(static_cast<unsigned __int128>(a.man) + kept + (lost ? 1 : 0), a.exp);
  }

  static MagBound mul(MagBound a, MagBound b) {
    if (a.man == 0 || b.man == 0) return {};
    const unsigned __int128 p = static_cast<unsigned __int128>(a.man) * b.man;
    const int64_t e = a.exp + b.exp;
    if (p >> 127) return rounded(uint64_t(p >> 64), uint64_t(p) != 0, e);
    return rounded(uint64_t(p >> 63), (uint64_t(p) << 1) != 0, e - 1);
  }

  // into := a value >= this bound at into's precision.
  void store(mpfr_ptr into) const {
    if (man == 0) {
      mpfr_set_zero(into, 1);
      return;
    }
    mpfr_set_ui_2exp(into, man, exp - 64, MPFR_RNDU);
  }

 private:
  static MagBound rounded(uint64_t top, bool sticky, int64_t e) {
    if (!sticky) return {top, e};
    return carry(static_cast<unsigned __int128>(top) + 1, e);
  }
  // A sum below 2^65 brought back to 64 bits, rounding up.
  static MagBound carry(unsigned __int128 s, int64_t e) {
    if ((s >> 64) == 0) return {uint64_t(s), e};
    return rounded(uint64_t(s >> 1), (s & 1) != 0, e + 1);
  }
};

}  // namespace quorvane
