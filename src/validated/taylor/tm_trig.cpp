/*
 * Propagates Taylor models through sine, cosine, tangent and their inverses. Sine, cosine and
 * arctangent are expanded through series_rule, with ball coefficients at the expansion point and a
 * remainder radius from a derivative bound. The others are composed from these: tan is a quotient,
 * asin becomes an arctangent, and acos is π/2 minus asin. A failed step is returned at once, so
 * domain errors reach the caller unchanged.
 */
#include "validated/taylor/tm_trig.hpp"

#include "validated/ball_elementary.hpp"
#include "validated/taylor/tm_elementary.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;

ArbBall half_pi(uint32_t p) { return ArbBall::mul(ArbBall::pi(p), ArbBall::exact(p, 0.5)); }

// sqrt(1 + b²), or none.
std::optional<ArbBall> hypot_one(const ArbBall& b, uint32_t p) {
  return ArbBall::add(int_ball(1, p), ArbBall::mul(b, b)).sqrt();
}

}  // namespace

TmResult tm_sin_cos(const TaylorModel& x, bool is_sine) {
  return series_rule(x, "trig argument", "trig result", [is_sine](const SeriesPoint& s) -> Expansion {
    auto sn = s.cb.sin();
    auto cs = s.cb.cos();
    if (!sn || !cs) return not_finite_error("trig result");
    // Successive derivatives of sin run through this cycle, and cos starts one step later: for
    // cos, k = 1 picks index 2, which is -sin(c).
    const ArbBall cycle[4] = {*sn, *cs, ArbBall::neg(*sn), ArbBall::neg(*cs)};
    const uint64_t shift = is_sine ? 0 : 1;
    SeriesExpansion out{{}, Mpfr(s.p)};
    for (uint64_t k = 0; k <= s.n; ++k) {
      auto a = divide(cycle[(k + shift) % 4], factorial_ball(uint32_t(k), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // Every derivative of sin and cos is bounded by 1.
    out.radius = unit_derivative_radius(s);
    return out;
  });
}

TmResult tm_tan(const TaylorModel& x) {
  auto c = tm_sin_cos(x, false);
  if (!c) return c;
  // Tested before the sine is expanded, so that a pole is reported as a tan domain error and not
  // as a failed division.
  if (c->enclosure().contains_zero()) return domain_error("tan: cos enclosure contains zero (pole in the box)");
  auto s = tm_sin_cos(x, true);
  if (!s) return s;
  return tm_div(*s, *c);
}

// Uses asin x = atan(x/sqrt(1 - x²)): x = 0.6 gives w = 0.64, a root of 0.8 and atan(0.75). The
// enclosure of w must be strictly positive, because its root is a divisor.
TmResult tm_asin(const TaylorModel& x) {
  TaylorModel w = TaylorModel::sub(TaylorModel::constant(x.nvars, x.order, int_ball(1, x.prec), x.prec),
                                   TaylorModel::mul(x, x));
  const Mpfr lo = w.enclosure().lower_bound();
  if (mpfr_nan_p(lo.get()) || mpfr_sgn(lo.get()) <= 0)
    return domain_error("asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)");
  auto q = tm_sqrt(w);
  if (!q) return q;
  auto t = tm_div(x, *q);
  if (!t) return t;
  return tm_atan(*t);
}

TmResult tm_acos(const TaylorModel& x) {
  auto a = tm_asin(x);
  if (!a) return a;
  return TaylorModel::sub(TaylorModel::constant(x.nvars, x.order, half_pi(x.prec), x.prec), *a);
}

TmResult tm_atan(const TaylorModel& x) {
  return series_rule(x, "atan argument", "atan result", [](const SeriesPoint& s) -> Expansion {
    auto rho = hypot_one(s.cb, s.p);
    if (!rho) return not_finite_error("atan expansion radius");
    auto a0 = ball_atan(s.cb);
    if (!a0) return not_finite_error("atan result");
    // At c = 0, theta is π/2 and rho is 1, so the loop gives 1, 0, -1/3 for k = 1, 2, 3, up to the
    // width of the balls.
    const ArbBall theta = ArbBall::sub(half_pi(s.p), *a0);
    SeriesExpansion out{{*a0}, Mpfr(s.p)};
    // a_k = (-1)^(k+1)·sin(k·(π/2 - atan c)) / (k·(1 + c²)^(k/2)).
    for (uint64_t k = 1; k <= s.n; ++k) {
      auto sn = ArbBall::mul(theta, int_ball(long(k), s.p)).sin();
      if (!sn) return not_finite_error("atan result");
      auto a = divide(*sn, ArbBall::mul(ArbBall::powi(*rho, int64_t(k)), int_ball(long(k), s.p)));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(k % 2 == 0 ? ArbBall::neg(std::move(*a)) : std::move(*a));
    }
    // |atan^(n+1)(ξ)|/(n+1)! ≤ 1/((n+1)·(1 + ξ²)^((n+1)/2)), largest at the least |ξ|.
    auto sigma = hypot_one(float_ball(s.e.mig_lower().get(), s.p), s.p);
    if (!sigma) return not_finite_error("atan derivative bound");
    auto d = divide(int_ball(1, s.p), ArbBall::mul(ArbBall::powi(*sigma, int64_t(s.n + 1)), int_ball(long(s.n + 1), s.p)));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

}  // namespace quorvane
