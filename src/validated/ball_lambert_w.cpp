// The ball of the principal branch W0 of Lambert W, from point values: at low
// precision and x > 0 from the double-precision W0 and one exponential, else
// from Arb. W0 increases and is concave on [-1/e, inf), so the image of
// [lo, hi] is [W0(lo), W0(hi)]. Arb's own ball propagation bounds the slope
// over the whole ball far more loosely than that, so it is only ever asked for
// point values.
#include <algorithm>
#include <cmath>

#include "specfun/lambert_w_f64.hpp"
#include "validated/arb_bridge.hpp"
#include "validated/arbprec/exp_sin_kernel.hpp"
#include "validated/ball_special.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kGuardBits = 4;

// W0(v) as a ball at q bits, for a v of at most q bits; none below -1/e, and
// past the working precision where special functions are refused (Arb's call
// cannot be interrupted).
std::optional<ArbBall> w_at(mpfr_srcptr v, uint32_t q, ArbFunction branch = ArbFunction::LambertW) {
  if (!special_function_call_allowed(mpfr_prec_t(q) + kGuardBits)) return std::nullopt;
  ArbBall point(q);
  mpfr_set(point.mid.get(), v, MPFR_RNDN);
  return arb_unary(point, branch, kGuardBits);
}

// The precision of the one-exponential point value below: its error is near
// 2^-83·W0(m), far under a unit in the last place up to here.
constexpr uint32_t kQuickBits = 64;

// W0(m) for m > 0 at p <= kQuickBits bits from w, the double-precision W0
// (a few units of 2^-53 off), and one exponential. With f = w·e^w - m, the
// mean value theorem gives W0(m) = w - f/f'(v) for some v between w and
// W0(m). On v > 0, f'(v) = v·e^v·(1 + 1/v) increases, v·e^v increases and
// 1 + 1/v decreases, so f'(v) lies between f'(w) = (m + f)·(1 + w)/w and
// m·(1 + w)/w: W0(m) = w - f·g·m/M with g = w/((1 + w)·m) and M between m
// and m + f. For F >= |f| with F <= m/2, taking M = m is off by at most
// 2·|f|·g·F/m, and the error of f costs at most 2·g times that error. None
// when the start is too far off for that to be tight, and for m outside
// [2^-900, 2^1000], where g and F/m, taken in doubles, could leave the
// normal range.
std::optional<ArbBall> w_positive_quick(mpfr_srcptr m, uint32_t p) {
  const double md = mpfr_get_d(m, MPFR_RNDN);
  if (!(md >= 0x1p-900 && md <= 0x1p1000)) return std::nullopt;
  const std::optional<double> start = kernels::lambert_w_f64(md);
  if (!start || !std::isfinite(*start) || !(*start > 0)) return std::nullopt;
  const double wd = *start;
  InlineFloat w(53);
  mpfr_set_d(w.get(), wd, MPFR_RNDN);
  const std::optional<PointValue> e = exp_point(w.get(), kQuickBits);
  if (!e) return std::nullopt;
  // f = w·e^w - m: the product is exact, the difference rounded once.
  InlineFloat t(53 + e->value.prec()), f(kQuickBits), d(kQuickBits);
  mpfr_mul(t.get(), w.get(), e->value.get(), MPFR_RNDN);
  mpfr_sub(f.get(), t.get(), m, MPFR_RNDN);
  const MagBound f_abs = MagBound::of_abs(f.get());
  const MagBound f_err =
      MagBound::add(MagBound::mul(MagBound::of_abs(w.get()), e->err), f_abs.scaled(-int64_t(kQuickBits)));
  // g and F/m in doubles: four roundings and md's own stay under 2^-50
  // relative, so a factor 1 + 2^-48 (itself rounded) lifts each above its value.
  const MagBound big_f = MagBound::add(f_abs, f_err);
  const double g = wd / (1 + wd) / md * (1 + 0x1p-48);
  const double ratio = std::ldexp(double(big_f.man), int(big_f.exp - 64)) / md * (1 + 0x1p-48);
  if (!(ratio <= 0x1p-40)) return std::nullopt;
  mpfr_mul_d(d.get(), f.get(), g, MPFR_RNDN);
  // |W0(m) - (w - d)| <= |f|·g·2^-46 + 2·g·(f_err + |f|·F/m): the first
  // term is g's excess and the rounding of d.
  const MagBound gb = MagBound::of_double(g);
  const MagBound second = MagBound::mul(f_abs, MagBound::of_double(ratio));
  const MagBound err =
      MagBound::add(MagBound::mul(f_abs, gb).scaled(-46), MagBound::mul(gb, MagBound::add(f_err, second)).scaled(1));
  std::optional<ArbBall> out(std::in_place, p);
  if (!finish_radius(*out, err, mpfr_sub(out->mid.get(), w.get(), d.get(), MPFR_RNDN))) return std::nullopt;
  return out;
}

// W0(v) as a ball at q bits, for a v of at most q bits.
std::optional<ArbBall> w_point(mpfr_srcptr v, uint32_t q) {
  if (q <= kQuickBits && mpfr_regular_p(v) && mpfr_sgn(v) > 0)
    if (std::optional<ArbBall> w = w_positive_quick(v, q)) return w;
  return w_at(v, q);
}

// The image of a ball in x > 0 from W0 at the midpoint: W0' is largest at the
// lower end, W0'(lo) = h(W0(lo))/lo <= h(W0(m))/lo with h(w) = w/(1 + w)
// increasing, so W0 moves by at most r·h(W0(m))/lo over the ball. None when
// that bound is wider than the image by more than half a unit of W0(m)'s last
// place (estimated in doubles: it only picks the tighter of two enclosures).
// The excess is at most r·(W0'(lo) - W0'(hi)) + r·h'·(W0(m) - W0(lo))/lo,
// about r²·(4·|W0''| + 4·h'·W0'/m).
std::optional<ArbBall> from_midpoint(const ArbBall& x) {
  const double m = x.mid_f64();
  if (!std::isfinite(m) || !(m > 0)) return std::nullopt;
  std::optional<ArbBall> w = w_point(x.mid.get(), x.prec);
  if (!w) return w;
  const double wd = w->mid_f64();
  if (!std::isfinite(wd) || !(wd > 0)) return std::nullopt;
  long r_exp = 0;
  const double r_man = mpfr_get_d_2exp(&r_exp, x.rad.get(), MPFR_RNDU);
  // In base-2 logarithms, so that nothing under- or overflows.
  const double log_r = std::log2(r_man) + double(r_exp), log_m = std::log2(m);
  const double log_w = std::log2(wd), log_w1 = std::log2(1 + wd);
  const double log_slope = log_w - log_m - log_w1;                                   // W0'(m)
  const double log_curve = 2 * log_w + std::log2(wd + 2) - 2 * log_m - 3 * log_w1;  // |W0''(m)|
  const double log_h_slope = -2 * log_w1;                                            // h'(W0(m))
  const double excess = 2 * log_r + 3 + std::max(log_curve, log_h_slope + log_slope - log_m);
  // The rounding of W0(m) reaches the slope bound through h: r·h'/m stays small.
  if (excess > log_w - double(x.prec) - 1 || log_r + log_h_slope - log_m > -2) return std::nullopt;
  // slope >= h(W0(m))·r/lo, from the upper end of W0(m) and the lower end of the ball.
  InlineFloat up(x.prec), lo(64), slope(x.prec);
  mpfr_add(up.get(), w->mid.get(), w->rad.get(), MPFR_RNDU);
  mpfr_sub(lo.get(), x.mid.get(), x.rad.get(), MPFR_RNDD);
  mpfr_add_ui(slope.get(), up.get(), 1, MPFR_RNDD);
  mpfr_div(slope.get(), up.get(), slope.get(), MPFR_RNDU);
  mpfr_div(slope.get(), slope.get(), lo.get(), MPFR_RNDU);
  mpfr_mul(slope.get(), slope.get(), x.rad.get(), MPFR_RNDU);
  mpfr_add(w->rad.get(), w->rad.get(), slope.get(), MPFR_RNDU);
  if (!mpfr_number_p(w->rad.get())) w.reset();
  return w;
}

}  // namespace

std::optional<ArbBall> ball_lambert_w(const ArbBall& x) {
  if (!mpfr_number_p(x.mid.get()) || !mpfr_number_p(x.rad.get())) return std::nullopt;
  const uint32_t p = x.prec;
  // A midpoint of more than p bits would be rounded on its way to Arb; the ends are not.
  const bool exact_mid = mpfr_get_prec(x.mid.get()) <= mpfr_prec_t(p);
  if (exact_mid && mpfr_zero_p(x.rad.get())) return w_point(x.mid.get(), p);
  // Near m the excess is about (r/m)²·|W0(m)|: a ball much wider than 2^(-p/2)·m
  // goes to the ends without evaluating at the midpoint first.
  const bool narrow = mpfr_regular_p(x.rad.get()) && mpfr_regular_p(x.mid.get()) &&
                      2 * (mpfr_get_exp(x.rad.get()) - mpfr_get_exp(x.mid.get())) < 16 - long(p);
  if (exact_mid && narrow && mpfr_cmp(x.mid.get(), x.rad.get()) > 0)  // lo > 0
    if (std::optional<ArbBall> w = from_midpoint(x)) return w;
  const Mpfr lo = x.lo(), hi = x.hi();
  if (!mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get())) return std::nullopt;
  // The ends to a few bits more than p, then joined at p bits.
  const std::optional<ArbBall> at_lo = w_at(lo.get(), p + kGuardBits);
  const std::optional<ArbBall> at_hi = w_at(hi.get(), p + kGuardBits);
  if (!at_lo || !at_hi) return std::nullopt;
  return ArbBall::from_endpoints_guarded(at_lo->lo().get(), at_hi->hi().get(), p);
}

// W−1 decreases on [−1/e, 0), so the image of [lo, hi] is [W−1(hi), W−1(lo)];
// none when the ball reaches 0 or below −1/e.
std::optional<ArbBall> ball_lambert_w_lower(const ArbBall& x) {
  if (!mpfr_number_p(x.mid.get()) || !mpfr_number_p(x.rad.get())) return std::nullopt;
  const uint32_t p = x.prec;
  const Mpfr lo = x.lo(), hi = x.hi();
  if (!mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get()) || mpfr_sgn(hi.get()) >= 0) return std::nullopt;
  const std::optional<ArbBall> at_hi = w_at(hi.get(), p + kGuardBits, ArbFunction::LambertWLower);
  const std::optional<ArbBall> at_lo = w_at(lo.get(), p + kGuardBits, ArbFunction::LambertWLower);
  if (!at_lo || !at_hi) return std::nullopt;
  return ArbBall::from_endpoints_guarded(at_hi->lo().get(), at_lo->hi().get(), p);
}

}  // namespace quorvane
