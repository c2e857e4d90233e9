#include "validated/ball_elementary.hpp"

#include <algorithm>
#include <cmath>

#include "validated/arb_bridge.hpp"
#include "validated/arb_raii.hpp"
#include "validated/arbprec/exp_sin_kernel.hpp"

namespace quorvane {

namespace {

// x < k for a non-NaN endpoint; a NaN endpoint passes every domain test.
bool below(const Mpfr& x, long k) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), k) < 0; }
bool at_or_below(const Mpfr& x, long k) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), k) <= 0; }
bool above(const Mpfr& x, long k) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), k) > 0; }
bool at_or_above(const Mpfr& x, long k) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), k) >= 0; }

ArbBall finish(mpfr_srcptr a, mpfr_srcptr b, uint32_t p) {
  ArbBall out = ball_from_bounds(a, b, p);
  out.add_mid_error();
  return out;
}

// The image of a monotone function: the endpoints are taken outward and f is
// evaluated rounding down at the lower image end and up at the upper one.
ArbBall monotone_image(const ArbBall& x, MpfrUnaryFn f, bool increasing) {
  uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  Mpfr a(p), b(p);
  if (increasing) {
    f(a.get(), lo.get(), MPFR_RNDD);
    f(b.get(), hi.get(), MPFR_RNDU);
  } else {
    f(a.get(), hi.get(), MPFR_RNDD);
    f(b.get(), lo.get(), MPFR_RNDU);
  }
  return finish(a.get(), b.get(), p);
}

int rint_floor(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_floor(r, x, rnd); }
int rint_ceil(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_ceil(r, x, rnd); }

bool holds_nan(const Mpfr& a, const Mpfr& b) { return mpfr_nan_p(a.get()) || mpfr_nan_p(b.get()); }

// The ball of x^y over a box where x^y is monotone in each variable: the
// corners bound it. No ball when a corner is NaN or not finite.
std::optional<ArbBall> corner_hull(mpfr_srcptr xs[2], mpfr_srcptr ys[2], uint32_t p) {
  Mpfr lo(p), hi(p), d(p), u(p);
  bool first = true;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      mpfr_pow(d.get(), xs[i], ys[j], MPFR_RNDD);
      mpfr_pow(u.get(), xs[i], ys[j], MPFR_RNDU);
      if (!mpfr_number_p(d.get()) || !mpfr_number_p(u.get())) return std::nullopt;
      if (first || mpfr_less_p(d.get(), lo.get())) mpfr_set(lo.get(), d.get(), MPFR_RNDN);
      if (first || mpfr_greater_p(u.get(), hi.get())) mpfr_set(hi.get(), u.get(), MPFR_RNDN);
      first = false;
    }
  return ball_from_bounds(lo.get(), hi.get(), p);
}

}  // namespace

ArbBall lipschitz_image(const ArbBall& x, MpfrUnaryFn f, mpfr_srcptr lipschitz) {
  const uint32_t p = x.prec;
  Mpfr m(p);
  int ternary = f(m.get(), x.mid.get(), MPFR_RNDN);
  Mpfr r(p);
  if (lipschitz)
    mpfr_mul(r.get(), x.rad.get(), lipschitz, MPFR_RNDU);
  else
    mpfr_set(r.get(), x.rad.get(), MPFR_RNDU);
  if (!mpfr_number_p(m.get())) {
    ArbBall out(std::move(m), std::move(r), p);
    out.add_mid_error();
    return out;
  }
  add_rounding_error(r.get(), m.get(), p, ternary);
  return ArbBall(std::move(m), std::move(r), p);
}

namespace {

// The ball f(mid) ± (err + spread), spread bounding how far f moves over the
// ball, with the midpoint rounded to p bits; none when the rounded midpoint
// needs the general rounding bound.
std::optional<ArbBall> point_ball(const PointValue& v, MagBound spread, uint32_t p) {
  std::optional<ArbBall> out(std::in_place, p);
  const int ternary = mpfr_set(out->mid.get(), v.value.get(), MPFR_RNDN);
  if (!finish_radius(*out, MagBound::add(v.err, spread), ternary)) return std::nullopt;
  return out;
}

// exp(m) from Arb, for the precisions past the table kernel, where one
// evaluation is several times faster than MPFR's. It is computed to p + 16
// bits, or, over a ball of radius r > 0, only to about r·2^-64 relative: the
// radius is a 64-bit bound anyway. None for |m| >= 2^19 (as the kernel), where
// exp(m) may overflow.
std::optional<PointValue> arb_exp_point(mpfr_srcptr m, mpfr_srcptr r, uint32_t p) {
  if (!mpfr_number_p(m) || (!mpfr_zero_p(m) && mpfr_get_exp(m) > 19)) return std::nullopt;
  uint32_t wp = p + 16;
  if (!mpfr_zero_p(r)) wp = uint32_t(std::min<long>(wp, 70 - long(mpfr_get_exp(r))));
  Arb in, out;
  arf_set_mpfr(arb_midref(in.get()), m);
  arb_exp(out.get(), in.get(), slong(wp));
  std::optional<ArbBall> e = from_arb(out.get(), wp);
  if (!e) return std::nullopt;
  return PointValue{std::move(e->mid), MagBound::of_abs(e->rad.get())};
}

// exp over a ball of radius r < 2^-16 from exp(m) at a point: e^(m ± r) lies
// within exp(m)·(e^r - 1) <= exp(m)·(r + r²) of exp(m).
std::optional<ArbBall> quick_exp(const ArbBall& x) {
  mpfr_srcptr r = x.rad.get();
  if (!mpfr_number_p(r) || (!mpfr_zero_p(r) && mpfr_get_exp(r) > -16)) return std::nullopt;
  const std::optional<PointValue> v =
      x.prec > kPointKernelMaxPrec ? arb_exp_point(x.mid.get(), r, x.prec) : exp_point(x.mid.get(), x.prec);
  if (!v) return std::nullopt;
  const MagBound rb = MagBound::of_abs(r);
  const MagBound top = MagBound::add(MagBound::of_abs(v->value.get()), v->err);
  return point_ball(*v, MagBound::mul(top, MagBound::add(rb, MagBound::mul(rb, rb))), x.prec);
}

// sin(x + quarters·π/2) over a finite ball from the table kernel; sin moves by
// at most the radius.
std::optional<ArbBall> quick_sin(const ArbBall& x, unsigned quarters) {
  if (!mpfr_number_p(x.rad.get())) return std::nullopt;
  const std::optional<PointValue> v = sin_point(x.mid.get(), x.prec, quarters);
  if (!v) return std::nullopt;
  return point_ball(*v, MagBound::of_abs(x.rad.get()), x.prec);
}

}  // namespace

std::optional<ArbBall> ArbBall::exp() const {
  if (std::optional<ArbBall> b = quick_exp(*this)) return b;
  return monotone_image(*this, mpfr_exp, true);
}

std::optional<ArbBall> ArbBall::log() const {
  if (at_or_below(lo(), 0)) return std::nullopt;
  return monotone_image(*this, mpfr_log, true);
}

std::optional<ArbBall> ArbBall::sqrt() const {
  if (below(lo(), 0)) return std::nullopt;
  return monotone_image(*this, mpfr_sqrt, true);
}

namespace {

// sin and cos never leave [-1, 1]: a wide argument gets at most that interval.
// |mid| + rad <= 1: the ball lies in [-1, 1] already.
bool inside_unit(const ArbBall& b) {
  if (!mpfr_number_p(b.mid.get()) || !mpfr_number_p(b.rad.get())) return false;
  const MagBound reach = MagBound::add(MagBound::of_abs(b.mid.get()), MagBound::of_abs(b.rad.get()));
  return reach.man == 0 || reach.exp <= 0 || (reach.exp == 1 && reach.man == uint64_t(1) << 63);
}

ArbBall within_unit(ArbBall b) {
  if (inside_unit(b)) return b;
  const Mpfr lo = b.lo(), hi = b.hi();
  const bool low = mpfr_cmp_si(lo.get(), -1) < 0, high = mpfr_cmp_si(hi.get(), 1) > 0;
  if (!mpfr_number_p(b.mid.get()) || !(low || high)) return b;
  Mpfr a(b.prec), z(b.prec);
  mpfr_set(a.get(), lo.get(), MPFR_RNDD);
  mpfr_set(z.get(), hi.get(), MPFR_RNDU);
  if (low || mpfr_nan_p(lo.get())) mpfr_set_si(a.get(), -1, MPFR_RNDN);
  if (high || mpfr_nan_p(hi.get())) mpfr_set_si(z.get(), 1, MPFR_RNDN);
  return ArbBall::from_endpoints_outward(a.get(), z.get(), b.prec);
}

}  // namespace

// [−1, 1], the image of sin and cos over a ball that may span a period: one
// of radius past 4, or a midpoint so large that reducing it modulo 2π would
// take a multiple of π to as many bits as its exponent (2^60 for x + 1
// squared sixty times at x = 1).
std::optional<ArbBall> whole_period(const ArbBall& b) {
  const bool wide = mpfr_number_p(b.rad.get()) && mpfr_cmp_si(b.rad.get(), 4) > 0;
  const bool far = mpfr_regular_p(b.mid.get()) && mpfr_get_exp(b.mid.get()) > mpfr_exp_t(b.prec) + 64;
  if (!wide && !far) return std::nullopt;
  Mpfr lo(b.prec), hi(b.prec);
  mpfr_set_si(lo.get(), -1, MPFR_RNDN);
  mpfr_set_si(hi.get(), 1, MPFR_RNDN);
  return ArbBall::from_endpoints_outward(lo.get(), hi.get(), b.prec);
}

std::optional<ArbBall> ArbBall::sin() const {
  if (auto w = whole_period(*this)) return w;
  std::optional<ArbBall> b = quick_sin(*this, 0);
  if (b && inside_unit(*b)) return b;
  return within_unit(b ? std::move(*b) : lipschitz_image(*this, mpfr_sin));
}

std::optional<ArbBall> ArbBall::cos() const {
  if (auto w = whole_period(*this)) return w;
  std::optional<ArbBall> b = quick_sin(*this, 1);
  if (b && inside_unit(*b)) return b;
  return within_unit(b ? std::move(*b) : lipschitz_image(*this, mpfr_cos));
}

std::optional<ArbBall> ball_asin(const ArbBall& x) {
  if (below(x.lo(), -1) || above(x.hi(), 1)) return std::nullopt;
  return monotone_image(x, mpfr_asin, true);
}

std::optional<ArbBall> ball_acos(const ArbBall& x) {
  if (below(x.lo(), -1) || above(x.hi(), 1)) return std::nullopt;
  return monotone_image(x, mpfr_acos, false);
}

std::optional<ArbBall> ball_atan(const ArbBall& x) { return monotone_image(x, mpfr_atan, true); }
std::optional<ArbBall> ball_sinh(const ArbBall& x) { return monotone_image(x, mpfr_sinh, true); }
std::optional<ArbBall> ball_tanh(const ArbBall& x) { return monotone_image(x, mpfr_tanh, true); }
std::optional<ArbBall> ball_asinh(const ArbBall& x) { return monotone_image(x, mpfr_asinh, true); }
std::optional<ArbBall> ball_cbrt(const ArbBall& x) { return monotone_image(x, mpfr_cbrt, true); }

std::optional<ArbBall> ball_acosh(const ArbBall& x) {
  if (below(x.lo(), 1)) return std::nullopt;
  return monotone_image(x, mpfr_acosh, true);
}

std::optional<ArbBall> ball_atanh(const ArbBall& x) {
  if (at_or_below(x.lo(), -1) || at_or_above(x.hi(), 1)) return std::nullopt;
  return monotone_image(x, mpfr_atanh, true);
}

ArbBall ball_floor(const ArbBall& x) { return monotone_image(x, rint_floor, true); }
ArbBall ball_ceil(const ArbBall& x) { return monotone_image(x, rint_ceil, true); }

std::optional<ArbBall> ball_tan(const ArbBall& x) {
  uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (holds_nan(lo, hi)) return finish(lo.get(), hi.get(), p);
  // The pole test runs with guard bits and directed rounding: a ball narrower
  // than π holds a pole exactly when tan(lo) > tan(hi), so an upper bound of
  // tan(lo) at most a lower bound of tan(hi) proves there is none.
  uint32_t w = checked_prec(uint64_t(p) + 64);
  Mpfr width(w), pi_lo(w);
  mpfr_sub(width.get(), hi.get(), lo.get(), MPFR_RNDU);
  mpfr_const_pi(pi_lo.get(), MPFR_RNDD);
  if (!mpfr_less_p(width.get(), pi_lo.get())) return std::nullopt;
  if (!mpfr_equal_p(lo.get(), hi.get())) {
    Mpfr t_lo_up(w), t_hi_down(w);
    mpfr_tan(t_lo_up.get(), lo.get(), MPFR_RNDU);
    mpfr_tan(t_hi_down.get(), hi.get(), MPFR_RNDD);
    if (!mpfr_lessequal_p(t_lo_up.get(), t_hi_down.get())) return std::nullopt;
  }
  Mpfr a(p), b(p);
  mpfr_tan(a.get(), lo.get(), MPFR_RNDD);
  mpfr_tan(b.get(), hi.get(), MPFR_RNDU);
  return finish(a.get(), b.get(), p);
}

std::optional<ArbBall> ball_cosh(const ArbBall& x) {
  uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  Mpfr a(p), b(p);
  if (mpfr_nan_p(lo.get()) || mpfr_sgn(lo.get()) > 0 || mpfr_nan_p(hi.get()) || mpfr_sgn(hi.get()) < 0) {
    // One side of 0: cosh is monotone, the end nearer 0 is the lower image.
    bool negative = !mpfr_nan_p(hi.get()) && mpfr_sgn(hi.get()) < 0;
    mpfr_cosh(a.get(), negative ? hi.get() : lo.get(), MPFR_RNDD);
    mpfr_cosh(b.get(), negative ? lo.get() : hi.get(), MPFR_RNDU);
  } else {
    mpfr_set_d(a.get(), 1.0, MPFR_RNDN);
    Mpfr c(p);
    mpfr_cosh(b.get(), lo.get(), MPFR_RNDU);
    mpfr_cosh(c.get(), hi.get(), MPFR_RNDU);
    if (mpfr_greater_p(c.get(), b.get())) mpfr_set(b.get(), c.get(), MPFR_RNDN);
  }
  return finish(a.get(), b.get(), p);
}

ArbBall ball_abs(const ArbBall& x) {
  uint32_t p = x.prec;
  Mpfr lo = x.lo(), hi = x.hi();
  if (!holds_nan(lo, hi) && mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0) {
    Mpfr m(p);
    mpfr_abs(lo.get(), lo.get(), MPFR_RNDN);
    mpfr_abs(hi.get(), hi.get(), MPFR_RNDN);
    mpfr_max(m.get(), lo.get(), hi.get(), MPFR_RNDU);
    mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDU);
    Mpfr r(m);
    return ArbBall(std::move(m), std::move(r), p);
  }
  Mpfr m(p);
  mpfr_abs(m.get(), x.mid.get(), MPFR_RNDN);
  Mpfr r(p);
  mpfr_set(r.get(), x.rad.get(), MPFR_RNDU);
  ArbBall out(std::move(m), std::move(r), p);
  out.add_mid_error();
  return out;
}

ArbBall ArbBall::powi(const ArbBall& x, int64_t n) {
  uint32_t p = x.prec;
  if (n == 0) return small_int(p, 1);
  uint64_t k = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  ArbBall result = small_int(p, 1);
  ArbBall base = x;
  while (true) {
    if (k & 1) result = mul(std::move(result), base);
    k >>= 1;
    if (k == 0) break;
    base = mul(base, base);
  }
  if (n > 0) return result;
  if (auto q = checked_div(small_int(p, 1), std::move(result))) return std::move(*q);
  return whole_line(p);
}

ArbBall ArbBall::pow(const ArbBall& x, const ArbBall& y) {
  uint32_t p = x.prec;
  Mpfr xlo = x.lo(), xhi = x.hi(), ylo = y.lo(), yhi = y.hi();
  bool y_exact_int = mpfr_number_p(y.mid.get()) && mpfr_zero_p(y.rad.get()) && mpfr_integer_p(y.mid.get());
  bool x_negative_part = !mpfr_nan_p(xlo.get()) && mpfr_sgn(xlo.get()) < 0;
  if (x_negative_part && !y_exact_int) return whole_line(p);
  if (y_exact_int && x_negative_part) {
    // Integer powers of a base that reaches below 0: monotone on one side of
    // 0, so the corners bound them there; across 0 the product rule does.
    bool straddles = mpfr_sgn(xhi.get()) >= 0;
    if (straddles || mpfr_nan_p(xhi.get())) {
      if (!mpfr_fits_slong_p(y.mid.get(), MPFR_RNDN)) return whole_line(p);
      return powi(x, int64_t(mpfr_get_si(y.mid.get(), MPFR_RNDN)));
    }
  }
  mpfr_srcptr xs[2] = {xlo.get(), xhi.get()};
  mpfr_srcptr ys[2] = {ylo.get(), yhi.get()};
  if (auto b = corner_hull(xs, ys, p)) return std::move(*b);
  return whole_line(p);
}

}  // namespace quorvane
