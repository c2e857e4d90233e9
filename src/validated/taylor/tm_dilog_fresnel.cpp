/*
 * Expands the dilogarithm and the two Fresnel integrals in Taylor models by giving series_rule a
 * callback that returns coefficients at the expansion point and a remainder radius. The
 * coefficients come from recurrences for the derivative, divided by k or k! to integrate. The
 * radius is found by trying several complex disks: Cauchy's estimate on a disk about every point
 * of the enclosure gives a Lagrange bound, and on a disk about the centre alone a geometric tail
 * bound. Each valid disk yields a true bound, so the smallest is kept; the Lagrange one must
 * exist, the tail is optional.
 */
#include <algorithm>
#include <cmath>

#include "validated/arbprec/fresnel.hpp"
#include "validated/ball_elementary.hpp"
#include "validated/ball_special.hpp"
#include "validated/taylor/tm_gamma.hpp"
#include "validated/taylor/tm_hyperbolic.hpp"
#include "validated/taylor/tm_special.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;

// NaN counts as failing, so a false result proves the value strictly positive. Callers pass lower
// bounds, which makes the whole ball positive.
bool nan_or_nonpositive(const Mpfr& v) { return mpfr_nan_p(v.get()) || mpfr_sgn(v.get()) <= 0; }

// Pi is computed with 32 spare bits, so the error of the first rounding is tiny beside the radius
// that from_float adds at p bits.
ArbBall pi_ball(uint32_t p) {
  Mpfr v(p + 32);
  mpfr_const_pi(v.get(), MPFR_RNDN);
  return ArbBall::from_float(v.get(), p);
}

// A bound of |log(1 - z)/z| for complex z within r of [a, b]: 2(|log|1 - z|| + π)
// where |z| >= 1/2, and ln 4 where |z| <= 1/2.
std::optional<ArbBall> dilog_log_bound(mpfr_srcptr a, mpfr_srcptr b, mpfr_srcptr r, uint32_t p) {
  // The distance |1 - z| lies between l = 1 - b - r and u = 1 - a + r, so |log|1 - z|| peaks at
  // one of these ends. A disk that reaches 1 makes l non-positive and gives no bound. For a = b =
  // 0 and r = 0.5, l = 0.5 and u = 1.5, the larger log is 0.693, and the first bound is 2(0.693 +
  // 3.142) = 7.67.
  const ArbBall one = int_ball(1, p), rb = float_ball(r, p);
  const Mpfr l = ArbBall::sub(ArbBall::sub(one, float_ball(b, p)), rb).lower_bound();
  if (nan_or_nonpositive(l)) return std::nullopt;
  const Mpfr u = ArbBall::add(ArbBall::sub(one, float_ball(a, p)), rb).upper_bound();
  auto la = float_ball(l.get(), p).log();
  auto lu = float_ball(u.get(), p).log();
  if (!la || !lu) return std::nullopt;
  const Mpfr ma = la->mag_upper(), mu = lu->mag_upper();
  const Mpfr& ml = mpfr_greater_p(ma.get(), mu.get()) ? ma : mu;
  const ArbBall b1 = ArbBall::mul(ArbBall::add(float_ball(ml.get(), p), pi_ball(p)), int_ball(2, p));
  // The added 1e-15 covers the decimal rounding of ln 4, so the ball's upper end stays above the
  // true value.
  const ArbBall b2 = ArbBall::add(ArbBall::exact(p, 1.386294361119891), ArbBall::exact(p, 1e-15));
  ArbBall out = mpfr_greater_p(b1.mag_upper().get(), b2.mag_upper().get()) ? b1 : b2;
  if (!ball_is_finite(out)) return std::nullopt;
  return out;
}

// Taylor coefficients g_0 .. g_(n-1) of -log(1 - t)/t at c, from
// c·g_k + g_(k-1) = L_k with L_0 = -log(1 - c), L_k = 1/(k·(1 - c)^k).
std::expected<std::vector<ArbBall>, ValidatedError> dilog_derivative_coefficients(mpfr_srcptr c, const ArbBall& cb,
                                                                                  uint64_t n, uint32_t p) {
  const ArbBall one = int_ball(1, p);
  // The whole ball of 1 - c must be positive, since both the logarithm and the powers of its
  // inverse below depend on it.
  const ArbBall om = ArbBall::sub(one, cb);
  if (nan_or_nonpositive(om.lower_bound())) return domain_error("dilog expansion point at or past the branch point 1");
  auto inv = divide(one, om);
  if (!inv) return std::unexpected(inv.error());
  auto lg = om.log();
  if (!lg) return domain_error("log of a non-positive interval in the dilog expansion");
  const double d = cb.mid_f64();
  std::vector<ArbBall> g;
  // The forward recurrence divides by c at each step and so magnifies errors by up to 1/0.4 = 2.5.
  // That is tolerable from 0.4 upward but ruinous near 0, where the backward recurrence is used
  // instead.
  if (d >= 0.4) {
    auto g0 = divide(ArbBall::neg(*lg), cb);
    if (!g0) return std::unexpected(g0.error());
    g.push_back(std::move(*g0));
    // pw holds 1/(1 - c)^k at the top of pass k; the multiplication at the end of the loop moves
    // it to the next power.
    ArbBall pw = *inv;
    for (uint64_t k = 1; k < n; ++k) {
      auto lk = divide(pw, int_ball(long(k), p));
      if (!lk) return std::unexpected(lk.error());
      auto gk = divide(ArbBall::sub(*lk, g.back()), cb);
      if (!gk) return std::unexpected(gk.error());
      g.push_back(std::move(*gk));
      pw = ArbBall::mul(pw, *inv);
    }
    return g;
  }
  // Backward from a Cauchy enclosure of g_m: errors shrink by |c| per step.
  const double ratio = (1 - d) / std::fabs(d);
  // The start error is about ratio^(-m) once carried down to g_0, so the depth is chosen to bring
  // it under 2^(-p). With c = -1 and p = 128 the ratio is 2 and the depth 128. At c = 0 the ratio
  // is infinite and 32 stays, which suffices because the error is multiplied by zero. Cutting the
  // depth at 2048 only widens the result.
  uint64_t depth = 32;
  if (std::isfinite(ratio) && ratio > 1) {
    const double t = double(p) * std::log(2.0) / std::log(ratio);
    if (std::isfinite(t)) depth = uint64_t(std::clamp(std::ceil(t), 32.0, 2048.0));
  }
  const uint64_t m = depth + n;
  // The disk must stop short of the branch point to keep the log bound finite. Shrinking by 1 -
  // 0.5/m costs little, because (1 - 0.5/m)^m is about 0.61 for large m.
  const ArbBall rho = ArbBall::mul(om, ArbBall::exact(p, 1 - 0.5 / double(m)));
  const Mpfr rlo = rho.lower_bound();
  if (nan_or_nonpositive(rlo)) return domain_error("dilog expansion point too close to the branch cut");
  auto bd = dilog_log_bound(c, c, rlo.get(), p);
  if (!bd) return domain_error("dilog expansion point too close to the branch cut");
  auto q = divide(*bd, ArbBall::powi(float_ball(rlo.get(), p), int64_t(m)));
  if (!q) return std::unexpected(q.error());
  // Only the size of g_m is known, so the recurrence starts from a ball symmetric about 0.
  ArbBall gk = ArbBall::symmetric(q->mag_upper().get(), p);
  g.assign(n, zero_ball(p));
  ArbBall pw = ArbBall::powi(*inv, int64_t(m));
  // Pass k computes g_(k-1) = L_k - c·g_k and stores it only once the index is below n; the
  // earlier passes just shrink the starting error. Multiplying pw by 1 - c steps from the power k
  // down to k - 1.
  for (uint64_t k = m; k >= 1; --k) {
    auto lk = divide(pw, int_ball(long(k), p));
    if (!lk) return std::unexpected(lk.error());
    gk = ArbBall::sub(*lk, ArbBall::mul(cb, gk));
    if (k - 1 < n) g[k - 1] = gk;
    pw = ArbBall::mul(pw, om);
  }
  return g;
}

// cosh(π(a + b)·b) bounds |sin(πz²/2)| and |cos(πz²/2)| for |Re z| <= a + b, |Im z| <= b.
std::optional<ArbBall> fresnel_growth_bound(mpfr_srcptr a, mpfr_srcptr b, uint32_t p) {
  // With z = x + iy the imaginary part of πz²/2 is πxy, and |sin| and |cos| are at most cosh of
  // it.
  const ArbBall bb = float_ball(b, p);
  return ball_cosh(ArbBall::mul(ArbBall::mul(pi_ball(p), ArbBall::add(float_ball(a, p), bb)), bb));
}

// Missing, NaN and infinite candidates are ignored, so best is either empty or finite. On a tie
// the earlier bound stays.
void keep_smaller(std::optional<Mpfr>& best, std::optional<Mpfr> c) {
  if (c && mpfr_number_p(c->get()) && (!best || mpfr_less_p(c->get(), best->get()))) best = std::move(c);
}

}  // namespace

// The derivative of the dilogarithm is -log(1 - t)/t, so coefficient k is g_(k-1)/k, and only the
// constant term needs the function itself.
TmResult tm_dilog(const TaylorModel& x) {
  return series_rule(x, "dilog argument", "dilog result", [](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("dilog argument");
    const uint32_t p = s.p;
    const Mpfr lo = s.e.lower_bound(), hi = s.e.upper_bound();
    Mpfr d1(p);
    // Rounding down means a positive d1 proves that the entire enclosure lies below 1.
    mpfr_ui_sub(d1.get(), 1, hi.get(), MPFR_RNDD);
    if (nan_or_nonpositive(d1))
      return domain_error("dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, ∞))");
    if (auto ok = special_function_precision(s, "dilog"); !ok) return std::unexpected(ok.error());
    auto a0 = dilog_point_ball(s.c.get(), p);
    if (!a0) return domain_error("dilog expansion point past the branch point 1");
    SeriesExpansion out{{std::move(*a0)}, Mpfr(p)};
    if (s.n >= 1) {
      auto g = dilog_derivative_coefficients(s.c.get(), s.cb, s.n, p);
      if (!g) return std::unexpected(g.error());
      for (uint64_t k = 1; k <= s.n; ++k) {
        auto a = divide((*g)[k - 1], int_ball(long(k), p));
        if (!a) return std::unexpected(a.error());
        out.coeffs.push_back(std::move(*a));
      }
    }
    const Mpfr dc = ArbBall::sub(int_ball(1, p), s.cb).upper_bound();
    const Mpfr dist = s.eh.mag_upper();
    std::optional<Mpfr> lagrange, tail;
    // A larger disk helps through r^n but raises the log bound near 1, so several fractions are
    // tried. Rounding r to nearest is harmless: the rounded radius itself enters both the bound
    // and the divisor.
    for (double f : {0.5, 0.75, 0.9, 0.99}) {
      Mpfr r(p), r2(p);
      mpfr_mul_d(r.get(), d1.get(), f, MPFR_RNDN);
      if (mpfr_sgn(r.get()) > 0) {
        if (auto bd = dilog_log_bound(lo.get(), hi.get(), r.get(), p)) {
          // Cauchy bounds the n-th derivative of Li2' by n!·B/r^n, and dividing by (n + 1)! leaves
          // B/((n + 1)·r^n). For n = 3 the divisor is 4r³.
          if (auto q = ArbBall::try_div(*bd, ArbBall::mul(ArbBall::powi(float_ball(r.get(), p), int64_t(s.n)),
                                                           int_ball(long(s.n + 1), p))))
            keep_smaller(lagrange, lagrange_radius(*q, s.m.get(), p));
        }
      }
      mpfr_mul_d(r2.get(), dc.get(), f, MPFR_RNDN);
      // Li2' is bounded by bc on the disk about c, so |a_k| <= bc·r2/r2^k.
      if (mpfr_sgn(r2.get()) > 0)
        if (auto bc = dilog_log_bound(s.c.get(), s.c.get(), r2.get(), p))
          keep_smaller(tail, cauchy_tail_bound_series(ArbBall::mul(*bc, float_ball(r2.get(), p)), dist.get(), r2.get(),
                                                      s.n + 1, p));
    }
    if (!lagrange) return not_finite_error("dilog remainder bound");
    out.radius = min_optional_bound(std::move(*lagrange), std::move(tail));
    return out;
  });
}

// The integrands sin(πt²/2) and cos(πt²/2) are entire, so no argument is refused for its position,
// only for not being finite.
TmResult tm_fresnel(const TaylorModel& x, bool is_sine) {
  return series_rule(x, "Fresnel argument", "Fresnel result", [is_sine](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("Fresnel argument");
    const uint32_t p = s.p;
    auto v = fresnel_mpfr(s.c.get(), p);
    if (!v) return not_finite_error("Fresnel expansion point");
    SeriesExpansion out{{is_sine ? v->first : v->second}, Mpfr(p)};
    const ArbBall pi = pi_ball(p);
    if (s.n >= 1) {
      // Derivatives of sin(φ) and cos(φ), φ = πt²/2, by Leibniz with φ' = πt, φ'' = π.
      const ArbBall theta = ArbBall::mul(ArbBall::mul(ArbBall::mul(s.cb, s.cb), pi), ArbBall::exact(p, 0.5));
      auto s0 = theta.sin();
      auto c0 = theta.cos();
      if (!s0 || !c0) return not_finite_error("Fresnel result");
      std::vector<ArbBall> si{*s0}, co{*c0};
      // si[j] and co[j] are the j-th derivatives at c, and n entries are enough because
      // coefficient k uses entry k - 1. At c = 0, si starts 0, 0, π, so the sine case gets a_3 =
      // π/3! = π/6.
      for (uint64_t j = 0; j + 1 < s.n; ++j) {
        ArbBall u = ArbBall::mul(s.cb, co[j]);
        ArbBall w = ArbBall::mul(s.cb, si[j]);
        if (j >= 1) {
          u = ArbBall::add(u, ArbBall::mul(int_ball(long(j), p), co[j - 1]));
          w = ArbBall::add(w, ArbBall::mul(int_ball(long(j), p), si[j - 1]));
        }
        si.push_back(ArbBall::mul(pi, u));
        co.push_back(ArbBall::neg(ArbBall::mul(pi, w)));
      }
      for (uint64_t k = 1; k <= s.n; ++k) {
        auto a = divide(is_sine ? si[k - 1] : co[k - 1], factorial_ball(uint32_t(k), p));
        if (!a) return std::unexpected(a.error());
        out.coeffs.push_back(std::move(*a));
      }
    }
    const Mpfr me = s.e.mag_upper();
    const double m_e = mpfr_get_d(me.get(), MPFR_RNDN);
    std::vector<double> radii{0.125, 0.25, 0.5, 1, 2, 4};
    // This radius roughly minimises exp(π·m_e·r)/r^n, which helps for large arguments where the
    // fixed radii fit badly. For n = 6 and m_e = 8 it is about 0.24. It only selects a disk, so
    // double precision is enough.
    if (s.n >= 1 && m_e > 0) radii.push_back(double(s.n) / (M_PI * m_e));
    Mpfr absc(p);
    mpfr_abs(absc.get(), s.c.get(), MPFR_RNDU);
    const Mpfr dist = s.eh.mag_upper();
    std::optional<Mpfr> lagrange, tail;
    for (double r : radii) {
      // A tiny m_e can make the extra radius overflow to infinity.
      if (!(r > 0) || !std::isfinite(r)) continue;
      Mpfr rr(p);
      mpfr_set_d(rr.get(), r, MPFR_RNDN);
      const ArbBall rb = float_ball(rr.get(), p);
      // A disk of radius r about any point of the enclosure has |Re z| <= me + r and |Im z| <= r,
      // as fresnel_growth_bound requires. The divisor again includes n + 1 for the integration.
      if (auto g = fresnel_growth_bound(me.get(), rr.get(), p))
        if (auto q = ArbBall::try_div(*g, ArbBall::mul(ArbBall::powi(rb, int64_t(s.n)), int_ball(long(s.n + 1), p))))
          keep_smaller(lagrange, lagrange_radius(*q, s.m.get(), p));
      if (auto g2 = fresnel_growth_bound(absc.get(), rr.get(), p))
        keep_smaller(tail, cauchy_tail_bound_series(ArbBall::mul(*g2, rb), dist.get(), rr.get(), s.n + 1, p));
    }
    if (!lagrange) return not_finite_error("Fresnel remainder bound");
    out.radius = min_optional_bound(std::move(*lagrange), std::move(tail));
    return out;
  });
}

}  // namespace quorvane
