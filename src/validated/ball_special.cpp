#include "validated/ball_special.hpp"

#include <cmath>

#include "budget/budget.hpp"
#include "validated/arb_bridge.hpp"
#include "validated/arb_raii.hpp"
#include "validated/arbprec/exp_integral.hpp"
#include "validated/arbprec/fresnel.hpp"
#include "validated/ball_elementary.hpp"

namespace quorvane {

namespace {

bool finite(const Mpfr& x) { return mpfr_number_p(x.get()) != 0; }

// Guard bits of Arb's Li2 at a point: its radius, near 2^-(p + 16) relatively,
// stays far inside the rounding to p bits.
constexpr uint32_t kDilogGuardBits = 16;

// The ball [a, b] grown by the rounding of its midpoint.
ArbBall guarded_bounds(mpfr_srcptr a, mpfr_srcptr b, uint32_t p) {
  ArbBall out = ball_from_bounds(a, b, p, 32);
  out.add_mid_error();
  return out;
}

// 2/√π rounded upward: the largest slope of erf and erfc.
Mpfr two_over_sqrt_pi_up(uint32_t p) {
  Mpfr c(p + 8);
  mpfr_const_pi(c.get(), MPFR_RNDD);
  mpfr_sqrt(c.get(), c.get(), MPFR_RNDD);
  mpfr_ui_div(c.get(), 2, c.get(), MPFR_RNDU);
  return c;
}

int bessel_j0(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, 0, x, rnd); }
int bessel_j1(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, 1, x, rnd); }

// A correctly rounded MPFR function at an exact point, rounded down or up at q bits.
Mpfr directed(MpfrUnaryFn f, mpfr_srcptr x, uint32_t q, mpfr_rnd_t rnd) {
  Mpfr out(q);
  f(out.get(), x, rnd);
  return out;
}

// (M − R, M + R) of a point enclosure, at p + 32 bits rounded outward.
std::pair<Mpfr, Mpfr> ends_of(const MidRad& v, uint32_t p) {
  Mpfr lo(p + 32), hi(p + 32);
  mpfr_sub(lo.get(), v.mid.get(), v.rad.get(), MPFR_RNDD);
  mpfr_add(hi.get(), v.mid.get(), v.rad.get(), MPFR_RNDU);
  return {std::move(lo), std::move(hi)};
}

// Endpoint enclosures of an exponential integral over [lo, hi]; `increasing`
// says which end gives the lower bound.
std::optional<ArbBall> endpoint_enclosure(std::optional<MidRad> at_lo, std::optional<MidRad> at_hi, bool increasing,
                                          uint32_t p) {
  if (!at_lo || !at_hi) return std::nullopt;
  auto [lo_lo, lo_hi] = ends_of(*at_lo, p);
  auto [hi_lo, hi_hi] = ends_of(*at_hi, p);
  if (increasing) return ArbBall::from_endpoints_outward(lo_lo.get(), hi_hi.get(), p);
  return ArbBall::from_endpoints_outward(hi_lo.get(), lo_hi.get(), p);
}

// A point or a ball narrow against its midpoint: Arb's enclosure of such a
// ball is as tight as the endpoint bounds below and far cheaper; on wide
// balls the monotonicity and convexity bounds are much tighter.
bool narrow(const ArbBall& x) {
  if (mpfr_zero_p(x.rad.get())) return true;
  if (mpfr_zero_p(x.mid.get())) return false;
  return mpfr_get_exp(x.rad.get()) + 20 < mpfr_get_exp(x.mid.get());
}

}  // namespace

bool special_function_call_allowed(mpfr_prec_t working_precision) {
  budget_poll();
  return working_precision <= kMaxSpecialFunctionPrec;
}

std::optional<ArbBall> ball_erf(const ArbBall& x) {
  if (narrow(x) && mpfr_number_p(x.mid.get())) return arb_unary(x, ArbFunction::Erf);
  return lipschitz_image(x, mpfr_erf, two_over_sqrt_pi_up(x.prec).get());
}

std::optional<ArbBall> ball_erfc(const ArbBall& x) {
  if (narrow(x) && mpfr_number_p(x.mid.get())) return arb_unary(x, ArbFunction::Erfc);
  return lipschitz_image(x, mpfr_erfc, two_over_sqrt_pi_up(x.prec).get());
}

std::optional<ArbBall> ball_bessel_j(const ArbBall& x, long n) {
  // |J0'| = |J1| <= 1 and |J1'| = |J0 - J2|/2 <= 1.
  if (!special_function_call_allowed(x.prec)) return std::nullopt;
  return lipschitz_image(x, n == 0 ? bessel_j0 : bessel_j1, nullptr);
}

std::optional<ArbBall> ball_gamma(const ArbBall& x) {
  // Γ is convex on (0, ∞): its maximum over [lo, hi] is at an end, and it
  // lies above the tangent at either end.
  const uint32_t p = x.prec, v = p + 32;
  if (narrow(x)) {
    if (!special_function_call_allowed(v)) return std::nullopt;
    return arb_unary(x, ArbFunction::Gamma);  // finite results only: no pole in the ball
  }
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  if (!special_function_call_allowed(v)) return std::nullopt;
  Mpfr g(v), psi(v), w(v);
  mpfr_gamma(g.get(), lo.get(), MPFR_RNDN);
  ArbBall G_lo = ArbBall::from_float_guarded(g.get(), p);
  mpfr_gamma(g.get(), hi.get(), MPFR_RNDN);
  ArbBall G_hi = ArbBall::from_float_guarded(g.get(), p);
  mpfr_digamma(psi.get(), lo.get(), MPFR_RNDN);
  ArbBall P_lo = ArbBall::from_float_guarded(psi.get(), p);
  mpfr_digamma(psi.get(), hi.get(), MPFR_RNDN);
  ArbBall P_hi = ArbBall::from_float_guarded(psi.get(), p);
  mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDN);
  ArbBall W = ArbBall::from_float_guarded(w.get(), p);
  if (!finite(G_lo.hi()) || !finite(G_hi.hi())) return std::nullopt;

  Mpfr upper(p);
  mpfr_max(upper.get(), G_lo.hi().get(), G_hi.hi().get(), MPFR_RNDU);
  ArbBall T_lo = ArbBall::add(G_lo, ArbBall::mul(ArbBall::mul(G_lo, P_lo), W));
  ArbBall T_hi = ArbBall::sub(G_hi, ArbBall::mul(ArbBall::mul(G_hi, P_hi), W));
  Mpfr a(p), b(p), lower(p);
  mpfr_min(a.get(), G_lo.lo().get(), T_lo.lo().get(), MPFR_RNDD);
  mpfr_min(b.get(), G_hi.lo().get(), T_hi.lo().get(), MPFR_RNDD);
  mpfr_max(lower.get(), a.get(), b.get(), MPFR_RNDD);
  if (mpfr_sgn(lower.get()) < 0) mpfr_set_zero(lower.get(), 1);
  return ArbBall::from_endpoints_guarded(lower.get(), upper.get(), p);
}

std::optional<ArbBall> ball_digamma(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi)) return std::nullopt;
  // A pole (0 or a negative integer) lies in [lo, hi] when ⌈lo⌉ <= min(⌊hi⌋, 0).
  Mpfr i(p), j(p);
  mpfr_rint_ceil(i.get(), lo.get(), MPFR_RNDU);
  mpfr_rint_floor(j.get(), hi.get(), MPFR_RNDD);
  if (mpfr_lessequal_p(i.get(), j.get()) && mpfr_sgn(i.get()) <= 0) return std::nullopt;
  // ψ increases between its poles.
  if (!special_function_call_allowed(p + 32)) return std::nullopt;
  if (narrow(x)) return arb_unary(x, ArbFunction::Digamma);
  Mpfr a = directed(mpfr_digamma, lo.get(), p + 32, MPFR_RNDD);
  Mpfr b = directed(mpfr_digamma, hi.get(), p + 32, MPFR_RNDU);
  if (!finite(a) || !finite(b)) return std::nullopt;
  return guarded_bounds(a.get(), b.get(), p);
}

std::optional<ArbBall> trigamma_point_ball(mpfr_srcptr x, uint32_t p) {
  if (!mpfr_number_p(x) || mpfr_sgn(x) <= 0) return std::nullopt;
  // ψ1(x) = ζ(2, x), Arb's Hurwitz zeta at the exact point, 40 bits beyond
  // the target so that its radius stays far below the final rounding.
  const uint32_t w = p + 40;
  const mpfr_prec_t xp = std::max<mpfr_prec_t>(w, mpfr_get_prec(x));
  if (!special_function_call_allowed(xp)) return std::nullopt;
  Mpfr xe(xp);
  mpfr_set(xe.get(), x, MPFR_RNDN);
  Mpfr zero(w);
  mpfr_set_zero(zero.get(), 1);
  const auto sum = arb_unary(ArbBall(std::move(xe), std::move(zero), uint32_t(xp)), ArbFunction::Trigamma);
  if (!sum) return std::nullopt;
  Mpfr lo = sum->lo(), hi = sum->hi();
  return ball_from_bounds(lo.get(), hi.get(), p, 32);
}

std::optional<ArbBall> ball_trigamma(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  auto t_lo = trigamma_point_ball(lo.get(), p + 32);
  // An exact point has one image.
  auto t_hi = mpfr_equal_p(lo.get(), hi.get()) ? t_lo : trigamma_point_ball(hi.get(), p + 32);
  if (!t_lo || !t_hi) return std::nullopt;
  // ψ1 decreases on (0, ∞).
  return guarded_bounds(t_hi->lo().get(), t_lo->hi().get(), p);
}

std::optional<ArbBall> dilog_point_ball(mpfr_srcptr x, uint32_t p) {
  p = checked_prec(p);
  if (!mpfr_number_p(x) || mpfr_cmp_ui(x, 1) > 0) return std::nullopt;
  if (!special_function_call_allowed(p + kDilogGuardBits)) return std::nullopt;
  return arb_point_value(x, ArbFunction::Dilog, p, kDilogGuardBits);
}

namespace {

// Li2'(t) = −log(1 − t)/t in doubles (1 at 0), for choosing an enclosure only.
double dilog_slope_f64(double t) { return t == 0 ? 1 : -std::log1p(-t) / t; }

// The image of a narrow ball x with hi < 1 from Li2 at the midpoint, one Arb
// call instead of one at each end: Li2' increases on (−∞, 1), so Li2 moves by
// at most r·Li2'(hi) over the ball. None when that bound exceeds the half
// width of the image, r·Li2'(m) up to r²·Li2'', by more than half a unit of
// Li2(m)'s last place (estimated in doubles: it only picks the tighter of two
// enclosures).
std::optional<ArbBall> dilog_from_midpoint(const ArbBall& x) {
  const uint32_t p = x.prec;
  const Mpfr hi = x.hi();
  if (!finite(hi) || mpfr_cmp_ui(hi.get(), 1) >= 0) return std::nullopt;
  const double m = x.mid_f64(), h = mpfr_get_d(hi.get(), MPFR_RNDU), r = mpfr_get_d(x.rad.get(), MPFR_RNDU);
  if (!std::isfinite(m) || !std::isfinite(h) || !(h < 1)) return std::nullopt;
  const double excess = r * (dilog_slope_f64(h) - dilog_slope_f64(m));
  std::optional<ArbBall> y = dilog_point_ball(x.mid.get(), p);
  if (!y || mpfr_zero_p(y->mid.get())) return std::nullopt;
  if (!(std::ldexp(excess, int(p) + 1) <= std::ldexp(1.0, int(mpfr_get_exp(y->mid.get()))))) return std::nullopt;
  // slope >= Li2'(hi) = log1p(−hi)/(−hi), the upper end of Arb's ball of it
  // at 64 bits (its logarithm is far cheaper than MPFR's at any precision).
  Mpfr slope(p);
  if (mpfr_zero_p(hi.get())) {
    mpfr_set_ui(slope.get(), 1, MPFR_RNDU);
  } else {
    Arb neg, d;
    Arf up;
    arf_set_mpfr(arb_midref(neg.get()), hi.get());
    arb_neg(neg.get(), neg.get());  // exact
    arb_log1p(d.get(), neg.get(), 64);
    arb_div(d.get(), d.get(), neg.get(), 64);
    if (!arb_is_finite(d.get())) return std::nullopt;
    arb_get_ubound_arf(up.get(), d.get(), 64);
    arf_get_mpfr(slope.get(), up.get(), MPFR_RNDU);
  }
  mpfr_mul(slope.get(), slope.get(), x.rad.get(), MPFR_RNDU);
  mpfr_add(y->rad.get(), y->rad.get(), slope.get(), MPFR_RNDU);
  if (!finite(y->rad)) return std::nullopt;
  return y;
}

}  // namespace

std::optional<ArbBall> ball_dilog(const ArbBall& x) {
  const uint32_t p = x.prec;
  if (!mpfr_number_p(x.mid.get()) || !mpfr_number_p(x.rad.get())) return std::nullopt;
  if (mpfr_zero_p(x.rad.get())) return dilog_point_ball(x.mid.get(), p);
  if (narrow(x))
    if (auto y = dilog_from_midpoint(x)) return y;
  Mpfr lo = x.lo(), hi = x.hi();
  auto b_lo = dilog_point_ball(lo.get(), p);
  auto b_hi = dilog_point_ball(hi.get(), p);
  if (!b_lo || !b_hi) return std::nullopt;
  // Li2 increases on (−∞, 1].
  return guarded_bounds(b_lo->lo().get(), b_hi->hi().get(), p);
}

std::optional<ArbBall> ball_fresnel(const ArbBall& x, bool sine) {
  const uint32_t p = x.prec;
  auto sc = fresnel_mpfr(x.mid.get(), p);
  if (!sc) return std::nullopt;
  // |S'| and |C'| are at most 1.
  ArbBall f = sine ? std::move(sc->first) : std::move(sc->second);
  Mpfr rad(p);
  mpfr_add(rad.get(), x.rad.get(), f.rad.get(), MPFR_RNDU);
  ArbBall out(std::move(f.mid), std::move(rad), p);
  out.add_mid_error();
  return out;
}

std::optional<ArbBall> ball_si(const ArbBall& x) {
  const uint32_t p = x.prec;
  auto v = exp_integral_series_mpfr(ExpIntegralKind::Si, x.mid.get(), p);
  if (!v) return std::nullopt;
  // |Si'| <= 1.
  Mpfr rad(p);
  mpfr_add(rad.get(), v->rad.get(), x.rad.get(), MPFR_RNDU);
  return ArbBall(std::move(v->mid), std::move(rad), p);
}

std::optional<ArbBall> ball_ci(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || mpfr_sgn(lo.get()) <= 0 || !finite(hi)) return std::nullopt;
  auto v = exp_integral_series_mpfr(ExpIntegralKind::Ci, x.mid.get(), p);
  if (!v) return std::nullopt;
  // |Ci'(t)| = |cos t|/t <= 1/lo on the ball.
  Mpfr q(p + 32), rad(p);
  mpfr_ui_div(q.get(), 1, lo.get(), MPFR_RNDU);
  mpfr_mul(q.get(), q.get(), x.rad.get(), MPFR_RNDU);
  mpfr_add(rad.get(), v->rad.get(), q.get(), MPFR_RNDU);
  return ArbBall(std::move(v->mid), std::move(rad), p);
}

std::optional<ArbBall> ball_ei(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi)) return std::nullopt;
  bool positive = mpfr_sgn(lo.get()) > 0;
  if (!positive && mpfr_sgn(hi.get()) >= 0) return std::nullopt;
  // Ei increases on (0, ∞) and decreases on (−∞, 0).
  return endpoint_enclosure(exp_integral_series_mpfr(ExpIntegralKind::Ei, lo.get(), p),
                            exp_integral_series_mpfr(ExpIntegralKind::Ei, hi.get(), p), positive, p);
}

std::optional<ArbBall> ball_shi(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi)) return std::nullopt;
  return endpoint_enclosure(exp_integral_series_mpfr(ExpIntegralKind::Shi, lo.get(), p),
                            exp_integral_series_mpfr(ExpIntegralKind::Shi, hi.get(), p), true, p);
}

std::optional<ArbBall> ball_chi(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  return endpoint_enclosure(exp_integral_series_mpfr(ExpIntegralKind::Chi, lo.get(), p),
                            exp_integral_series_mpfr(ExpIntegralKind::Chi, hi.get(), p), true, p);
}

std::optional<ArbBall> ball_li(const ArbBall& x) {
  const uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi) || mpfr_sgn(lo.get()) < 0) return std::nullopt;
  bool above_one = mpfr_cmp_ui(lo.get(), 1) > 0;
  if (!above_one && mpfr_cmp_ui(hi.get(), 1) >= 0) return std::nullopt;
  // li decreases on [0, 1) and increases on (1, ∞).
  return endpoint_enclosure(li_series_mpfr(lo.get(), p), li_series_mpfr(hi.get(), p), above_one, p);
}

}  // namespace quorvane
