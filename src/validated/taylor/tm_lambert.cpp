/*
 * Builds the Taylor model of the principal Lambert W from closed forms of its derivatives. The
 * range of W over the whole argument enclosure is found first and must stay above -1. The integer
 * polynomials from derivative_polys then serve twice: evaluated at the expansion point they give
 * the coefficients, and the last one, bounded piece by piece over the range of W, gives the
 * remainder radius.
 */
#include <gmpxx.h>

#include "validated/arbprec/lambert_trigamma.hpp"
#include "validated/ball_special.hpp"
#include "validated/taylor/tm_special.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;
using IntPoly = std::vector<mpz_class>;

// W^(k)(x) = e^(-kW)·P_k(W)/(1 + W)^(2k-1), with P_1 = 1 and
// P_(m+1)(w) = -(m·w + 3m - 1)·P_m(w) + (1 + w)·P_m'(w).
std::vector<IntPoly> derivative_polys(uint64_t count) {
  // ps[k - 1] holds P_k. Starting from P_1 = 1, the step m = 1 subtracts 2 from next[0] and 1 from
  // next[1], so P_2 = -2 - w.
  std::vector<IntPoly> ps{IntPoly{1}};
  for (uint64_t m = 1; m < count; ++m) {
    const IntPoly& q = ps.back();
    IntPoly next(q.size() + 1, 0);
    for (size_t i = 0; i < q.size(); ++i) {
      if (i >= 1) {
        next[i - 1] += mpz_class(long(i)) * q[i];
        next[i] += mpz_class(long(i)) * q[i];
      }
      next[i] -= mpz_class(long(3 * m - 1)) * q[i];
      next[i + 1] -= mpz_class(long(m)) * q[i];
    }
    // q refers into ps and push_back may reallocate, so q must not be used after this point.
    ps.push_back(std::move(next));
  }
  return ps;
}

ArbBall poly_at(const IntPoly& q, const ArbBall& w, uint32_t p) {
  ArbBall acc = zero_ball(p);
  for (size_t i = q.size(); i-- > 0;) acc = ArbBall::add(ArbBall::mul(acc, w), ArbBall::from_integer(q[i], p));
  return acc;
}

ArbBall abs_poly_bound(const IntPoly& q, const ArbBall& w, uint32_t p) {
  const ArbBall mw = float_ball(w.mag_upper().get(), p);
  ArbBall acc = zero_ball(p);
  for (size_t i = 0; i < q.size(); ++i)
    acc = ArbBall::add(acc, ArbBall::mul(ArbBall::from_integer(abs(q[i]), p), ArbBall::powi(mw, int64_t(i))));
  return acc;
}

}  // namespace

TmResult tm_lambert_w(const TaylorModel& x) {
  return series_rule(x, "lambert_w argument", "lambert_w result", [](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("lambert_w argument");
    const uint32_t p = s.p;
    auto wb = ball_lambert_w(s.e);
    if (!wb) return std::unexpected(lambert_w_branch_point_error());
    const Mpfr wlo = wb->lower_bound(), whi = wb->upper_bound();
    const ArbBall one = int_ball(1, p);
    // The derivatives divide by powers of 1 + W, which vanishes at the branch point W = -1.
    // Testing the lower end of the range keeps 1 + w positive on the pieces below.
    const Mpfr margin = ArbBall::add(float_ball(wlo.get(), p), one).lower_bound();
    if (mpfr_nan_p(margin.get()) || mpfr_sgn(margin.get()) <= 0) return std::unexpected(lambert_w_branch_point_error());
    auto w0 = ball_lambert_w(s.cb);
    if (!w0) return std::unexpected(lambert_w_branch_point_error());
    const std::vector<IntPoly> polys = derivative_polys(s.n + 1);
    auto e = ArbBall::neg(*w0).exp();
    if (!e) return not_finite_error("lambert_w result");
    SeriesExpansion out{{*w0}, Mpfr(p)};
    for (uint64_t k = 1; k <= s.n; ++k) {
      const ArbBall v = poly_at(polys[k - 1], *w0, p);
      auto a = divide(ArbBall::mul(ArbBall::powi(*e, int64_t(k)), v),
                      ArbBall::mul(ArbBall::powi(ArbBall::add(one, *w0), int64_t(2 * k - 1)), factorial_ball(uint32_t(k), p)));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // |W^(n+1)(ξ)|/(n+1)! over 48 pieces of the range of W on E; on each piece
    // e^(-(n+1)w) and 1/(1 + w)^(2n+1) are largest at its lower end.
    const IntPoly& top = polys[s.n];
    const Mpfr wd = ArbBall::sub(float_ball(whi.get(), p), float_ball(wlo.get(), p)).upper_bound();
    // The end points are returned unrounded and neighbouring pieces share the same inner point, so
    // rounding to nearest leaves no gap. For a range of [0, 0.96], grid(1) is about 0.02.
    auto grid = [&](int i) {
      Mpfr g(p);
      if (i == 0) return Mpfr(wlo);
      if (i >= 48) return Mpfr(whi);
      mpfr_mul_d(g.get(), wd.get(), double(i) / 48.0, MPFR_RNDN);
      mpfr_add(g.get(), g.get(), wlo.get(), MPFR_RNDN);
      return g;
    };
    Mpfr best(p);
    mpfr_set_zero(best.get(), 1);
    for (int i = 0; i < 48; ++i) {
      Mpfr ga = grid(i), gb = grid(i + 1);
      // On a very narrow range rounding can carry an inner point past the upper end, and the
      // bounds below rely on ga being the lower one.
      if (mpfr_greater_p(ga.get(), gb.get())) std::swap(ga, gb);
      const ArbBall piece = ArbBall::from_endpoints(ga.get(), gb.get(), p);
      // Both values bound |P_(n+1)| on the piece. The term-by-term sum ignores cancellation
      // between signs, while Horner's scheme keeps some of it but can widen as w repeats, so the
      // smaller is used.
      const Mpfr m1 = abs_poly_bound(top, piece, p).mag_upper(), m2 = poly_at(top, piece, p).mag_upper();
      const ArbBall pb = ArbBall::symmetric(mpfr_less_p(m2.get(), m1.get()) ? m2.get() : m1.get(), p);
      const ArbBall a = float_ball(ga.get(), p);
      auto ex = ArbBall::mul(ArbBall::neg(a), int_ball(long(s.n + 1), p)).exp();
      if (!ex) return not_finite_error("lambert_w result");
      auto q = divide(ArbBall::mul(*ex, pb), ArbBall::mul(ArbBall::powi(ArbBall::add(a, one), int64_t(2 * s.n + 1)),
                                                           factorial_ball(uint32_t(s.n + 1), p)));
      if (!q) return std::unexpected(q.error());
      const Mpfr qm = q->mag_upper();
      // A NaN is stored on purpose and then stays, because later comparisons with it are false; a
      // failed piece thus cannot be hidden by a finite one.
      if (mpfr_greater_p(qm.get(), best.get()) || mpfr_nan_p(qm.get())) best = qm;
    }
    out.radius = lagrange_radius(ArbBall::symmetric(best.get(), p), s.m.get(), p);
    return out;
  });
}

}  // namespace quorvane
