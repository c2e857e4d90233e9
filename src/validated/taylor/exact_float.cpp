// Exact sums and differences of two MPFR values, at the precision they need:
// box centres and half-widths must parametrise the box exactly, or an integral
// over [-1, 1] in the normalised variable would be taken over the wrong interval.
#include <algorithm>

#include "validated/taylor/taylor_eval.hpp"

namespace quorvane {

namespace {

constexpr mpfr_prec_t kMaxExactPrec = 1 << 16;

std::optional<Mpfr> exact_combination(mpfr_srcptr a, mpfr_srcptr b, bool subtract) {
  if (!mpfr_number_p(a) || !mpfr_number_p(b)) return std::nullopt;
  long top = 0, bottom = 0;
  bool any = false;
  for (mpfr_srcptr v : {a, b}) {
    if (mpfr_zero_p(v)) continue;
    const long e = mpfr_get_exp(v);
    const long low = e - long(mpfr_get_prec(v));
    top = any ? std::max(top, e) : e;
    bottom = any ? std::min(bottom, low) : low;
    any = true;
  }
  const long need = any ? top - bottom + 3 : 2;
  if (need > kMaxExactPrec) return std::nullopt;
  Mpfr out(mpfr_prec_t(std::max(need, 2L)));
  const int t = subtract ? mpfr_sub(out.get(), b, a, MPFR_RNDN) : mpfr_add(out.get(), a, b, MPFR_RNDN);
  if (t != 0) return std::nullopt;
  mpfr_div_2ui(out.get(), out.get(), 1, MPFR_RNDN);
  return out;
}

}  // namespace

std::optional<Mpfr> exact_midpoint(mpfr_srcptr lo, mpfr_srcptr hi) { return exact_combination(lo, hi, false); }
std::optional<Mpfr> exact_half_width(mpfr_srcptr lo, mpfr_srcptr hi) { return exact_combination(lo, hi, true); }

}  // namespace quorvane
