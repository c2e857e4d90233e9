#include "validated/arbprec/exp_integral.hpp"

#include <algorithm>
#include <cmath>

#include "base/internal_error.hpp"

namespace quorvane {

namespace {

bool term_included(ExpIntegralKind kind, unsigned long k) {
  switch (kind) {
    case ExpIntegralKind::Ei: return true;
    case ExpIntegralKind::Si:
    case ExpIntegralKind::Shi: return k % 2 == 1;
    default: return k % 2 == 0;
  }
}

bool term_negative(ExpIntegralKind kind, unsigned long k) {
  if (kind == ExpIntegralKind::Si) return k % 4 == 3;
  if (kind == ExpIntegralKind::Ci) return k % 4 == 2;
  return false;
}

bool has_log(ExpIntegralKind kind) {
  return kind == ExpIntegralKind::Ei || kind == ExpIntegralKind::Ci || kind == ExpIntegralKind::Chi;
}

MidRad exact_zero(uint32_t p) {
  MidRad r{Mpfr(p), Mpfr(p)};
  mpfr_set_zero(r.mid.get(), 1);
  mpfr_set_zero(r.rad.get(), 1);
  return r;
}

bool finite(mpfr_srcptr v) { return mpfr_number_p(v) != 0; }

}  // namespace

std::optional<MidRad> exp_integral_series_mpfr(ExpIntegralKind kind, mpfr_srcptr x, uint32_t p) {
  if (p == 0) fatal("precision out of range");
  if (!finite(x)) return std::nullopt;
  if (mpfr_zero_p(x)) {
    if (has_log(kind)) return std::nullopt;
    return exact_zero(p);
  }
  if (mpfr_sgn(x) < 0 && (kind == ExpIntegralKind::Ci || kind == ExpIntegralKind::Chi)) return std::nullopt;

  // Guard bits against the cancellation of alternating terms: their largest
  // magnitude is about e^|x| (e^(2|x|) relative to Ei at negative x).
  double d = mpfr_get_d(x, MPFR_RNDN);
  d = std::fabs(d);
  if (!std::isfinite(d)) return std::nullopt;
  double h = 0.0;
  if (kind == ExpIntegralKind::Si || kind == ExpIntegralKind::Ci) h = d;
  else if (kind == ExpIntegralKind::Ei && mpfr_sgn(x) < 0) h = 2 * d;
  double extra_d = std::ceil(h * 1.4426950408889634);
  if (!(extra_d >= 0)) extra_d = 0;  // NaN
  if (extra_d >= 2049) return std::nullopt;
  const mpfr_prec_t wp = mpfr_prec_t(p) + mpfr_prec_t(extra_d) + 96;

  // x is held exactly, whatever its own precision.
  const mpfr_prec_t xp = std::max(wp, mpfr_get_prec(x));
  Mpfr X(xp), A(xp), P(wp), Q(wp), S(wp), Tsum(wp), t(wp), u(wp), cut(wp);
  mpfr_set(X.get(), x, MPFR_RNDN);
  mpfr_abs(A.get(), X.get(), MPFR_RNDN);
  mpfr_set_ui(P.get(), 1, MPFR_RNDN);
  mpfr_set_ui(Q.get(), 1, MPFR_RNDN);
  mpfr_set_zero(S.get(), 1);
  mpfr_set_zero(Tsum.get(), 1);
  const double n_min = 2 * d + 4;
  unsigned long k = 1;
  for (;; ++k) {
    if (k > 4096) return std::nullopt;
    mpfr_mul(P.get(), P.get(), X.get(), MPFR_RNDN);
    mpfr_div_ui(P.get(), P.get(), k, MPFR_RNDN);
    mpfr_mul(Q.get(), Q.get(), A.get(), MPFR_RNDN);
    mpfr_div_ui(Q.get(), Q.get(), k, MPFR_RNDN);
    mpfr_div_ui(t.get(), Q.get(), k, MPFR_RNDN);
    if (term_included(kind, k)) {
      mpfr_div_ui(u.get(), P.get(), k, MPFR_RNDN);
      if (term_negative(kind, k)) mpfr_sub(S.get(), S.get(), u.get(), MPFR_RNDN);
      else mpfr_add(S.get(), S.get(), u.get(), MPFR_RNDN);
      mpfr_add(Tsum.get(), Tsum.get(), t.get(), MPFR_RNDU);
    }
    mpfr_div_2ui(cut.get(), Tsum.get(), wp, MPFR_RNDN);
    if (double(k) > n_min && mpfr_lessequal_p(t.get(), cut.get())) break;
  }

  // V is the value; E bounds the magnitudes that its rounding errors scale with.
  Mpfr V(wp), E(wp);
  mpfr_set(V.get(), S.get(), MPFR_RNDN);
  mpfr_set(E.get(), Tsum.get(), MPFR_RNDU);
  if (has_log(kind)) {
    Mpfr L(wp), g(wp);
    mpfr_log(L.get(), A.get(), MPFR_RNDN);
    mpfr_abs(u.get(), L.get(), MPFR_RNDU);
    mpfr_add(E.get(), E.get(), u.get(), MPFR_RNDU);
    mpfr_add_ui(E.get(), E.get(), 1, MPFR_RNDU);
    mpfr_const_euler(g.get(), MPFR_RNDN);
    mpfr_add(V.get(), V.get(), g.get(), MPFR_RNDN);
    mpfr_add(V.get(), V.get(), L.get(), MPFR_RNDN);
  }
  mpfr_abs(u.get(), V.get(), MPFR_RNDU);
  mpfr_add(E.get(), E.get(), u.get(), MPFR_RNDU);
  if (!finite(V.get()) || !finite(E.get())) return std::nullopt;

  // Each of the k steps loses at most a few roundings relative to E; the tail
  // after the stop is below 2·Tsum·2^-wp since the terms then at least halve.
  Mpfr err(wp);
  mpfr_mul_ui(err.get(), E.get(), 4 * k + 16, MPFR_RNDU);
  mpfr_div_2ui(err.get(), err.get(), wp, MPFR_RNDU);
  MidRad out{Mpfr(p), Mpfr(p)};
  mpfr_set(out.mid.get(), V.get(), MPFR_RNDN);
  mpfr_sub(u.get(), V.get(), out.mid.get(), MPFR_RNDU);
  mpfr_abs(u.get(), u.get(), MPFR_RNDU);
  mpfr_add(err.get(), err.get(), u.get(), MPFR_RNDU);
  mpfr_set(out.rad.get(), err.get(), MPFR_RNDU);
  return out;
}

std::optional<MidRad> li_series_mpfr(mpfr_srcptr x, uint32_t p) {
  if (p == 0) fatal("precision out of range");
  if (!finite(x) || mpfr_sgn(x) < 0) return std::nullopt;
  if (mpfr_zero_p(x)) return exact_zero(p);
  // The logarithm is taken at p + 96 bits directly (not at x's own, possibly
  // lower, precision), so its error is at most |L|·2^-(p+96).
  const mpfr_prec_t lp = mpfr_prec_t(p) + 96;
  Mpfr L(lp);
  mpfr_log(L.get(), x, MPFR_RNDN);
  auto r = exp_integral_series_mpfr(ExpIntegralKind::Ei, L.get(), p);
  if (!r) return std::nullopt;
  // Ei'(ξ) = e^ξ/ξ for ξ between L and log x: |Ei'(ξ)|·|L - log x| <= x·(1 + 2^-(p+95))·2^-(p+96),
  // bounded by 2x·2^-(p+96).
  Mpfr t(lp);
  mpfr_mul_2ui(t.get(), x, 1, MPFR_RNDU);
  mpfr_div_2ui(t.get(), t.get(), lp, MPFR_RNDU);
  mpfr_add(r->rad.get(), r->rad.get(), t.get(), MPFR_RNDU);
  return r;
}

}  // namespace quorvane
