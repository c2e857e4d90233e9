/*
 * Propagates Taylor models through sinh, cosh, tanh and the inverse hyperbolic functions with
 * rigorous remainders. The series_rule callbacks fill a SeriesExpansion with ball coefficients of
 * degree 0 through s.n at the expansion point, then set a radius that covers the rest of the
 * series. tanh has no series of its own and divides the sinh model by the cosh model. acosh and
 * asinh integrate a recurrence for their derivative, while atanh uses a closed form; these three
 * keep the smaller of a Lagrange bound and a tail bound built on the distance to the
 * singularities.
 */
#include "validated/taylor/tm_hyperbolic.hpp"

#include "validated/ball_elementary.hpp"
#include "validated/taylor/tm_elementary.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;

// NaN counts as a failed margin, so a distance that could not be bounded is refused just like one
// that is zero or negative.
bool nan_or_nonpositive(const Mpfr& v) { return mpfr_nan_p(v.get()) || mpfr_sgn(v.get()) <= 0; }

// a_0 followed by b_(i-1)/i: the integral of a derivative series.
std::expected<SeriesExpansion, ValidatedError> integrated(ArbBall a0, const std::vector<ArbBall>& b, uint32_t p) {
  // The radius is a placeholder that the caller must overwrite with a remainder bound. An empty b,
  // as for order 0, leaves a_0 alone.
  SeriesExpansion out{{std::move(a0)}, Mpfr(p)};
  for (size_t i = 1; i <= b.size(); ++i) {
    auto a = divide(b[i - 1], int_ball(long(i), p));
    if (!a) return std::unexpected(a.error());
    out.coeffs.push_back(std::move(*a));
  }
  return out;
}

// 1/((n+1)·base^(n+1)).
std::expected<ArbBall, ValidatedError> inverse_power_bound(const ArbBall& base, uint64_t n, uint32_t p) {
  // Bounds the (n+1)-th Taylor coefficient of acosh or asinh when base is a lower bound of the
  // distance to the nearest branch point: the derivative's degree-n coefficient is at most
  // base^-(n+1), and integration divides it by n + 1. Base 2 with n = 1 gives 1/(2·4) = 0.125.
  return divide(int_ball(1, p), ArbBall::mul(ArbBall::powi(base, int64_t(n + 1)), int_ball(long(n + 1), p)));
}

}  // namespace

// Follows from (t² + s)·f' = -t·f, which at t = c becomes (j+1)·w·b_(j+1) = -((2j+1)·c·b_j +
// j·b_(j-1)) with w = c² + s. For c = 0 and s = 1 the loop yields 1, 0, -1/2, and integrating
// gives the asinh coefficients 0, 1, 0, -1/6.
std::expected<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_series(const ArbBall& c, long s, uint64_t count,
                                                                              uint32_t p) {
  std::vector<ArbBall> b;
  if (count == 0) return b;
  const ArbBall w = ArbBall::add(ArbBall::mul(c, c), int_ball(s, p));
  auto rho = w.sqrt();
  if (!rho) return domain_error("inverse-hyperbolic expansion point is outside the real domain");
  auto b0 = divide(int_ball(1, p), *rho);
  if (!b0) return std::unexpected(b0.error());
  b.push_back(std::move(*b0));
  for (uint64_t j = 0; j + 1 < count; ++j) {
    ArbBall num = ArbBall::mul(ArbBall::mul(int_ball(long(2 * j + 1), p), c), b[j]);
    if (j > 0) num = ArbBall::add(num, ArbBall::mul(int_ball(long(j), p), b[j - 1]));
    auto next = divide(num, ArbBall::mul(int_ball(long(j + 1), p), w));
    if (!next) return std::unexpected(next.error());
    b.push_back(ArbBall::neg(std::move(*next)));
  }
  return b;
}

// The quotient is rounded up and 1 - q down, so the result stays an upper bound: q = 1/2 and m = 3
// give (1/8)/(3·1/2) = 1/12. Once q reaches 1 the geometric series bounds nothing, so there is no
// value and the caller keeps its Lagrange radius.
std::optional<Mpfr> cauchy_tail_bound(mpfr_srcptr dist, mpfr_srcptr rho, uint64_t m, uint32_t p) {
  if (mpfr_nan_p(rho) || mpfr_sgn(rho) <= 0 || !mpfr_number_p(dist)) return std::nullopt;
  auto qb = ArbBall::try_div(float_ball(dist, p), float_ball(rho, p));
  if (!qb) return std::nullopt;
  const Mpfr q = qb->upper_bound();
  const ArbBall qball = float_ball(q.get(), p);
  const Mpfr lo = ArbBall::sub(int_ball(1, p), qball).lower_bound();
  if (nan_or_nonpositive(lo)) return std::nullopt;
  auto t = ArbBall::try_div(ArbBall::powi(qball, int64_t(m)), ArbBall::mul(float_ball(lo.get(), p), int_ball(long(m), p)));
  if (!t) return std::nullopt;
  return t->upper_bound();
}

// A NaN on either side makes mpfr_less_p false and keeps a, so b can only lower the radius.
Mpfr min_optional_bound(Mpfr a, std::optional<Mpfr> b) {
  if (b && mpfr_less_p(b->get(), a.get())) return std::move(*b);
  return a;
}

TmResult tm_sinh_cosh(const TaylorModel& x, bool is_sinh) {
  return series_rule(x, "hyperbolic argument", "hyperbolic result", [is_sinh](const SeriesPoint& s) -> Expansion {
    auto sh = ball_sinh(s.cb);
    auto ch = ball_cosh(s.cb);
    if (!sh || !ch) return not_finite_error("hyperbolic result");
    SeriesExpansion out{{}, Mpfr(s.p)};
    for (uint64_t k = 0; k <= s.n; ++k) {
      // Differentiation swaps the two functions, so even k takes the requested one: for cosh, k =
      // 0 uses cosh(c) and k = 1 uses sinh(c).
      const bool take_sinh = (k % 2 == 0) == is_sinh;
      auto a = divide(take_sinh ? *sh : *ch, factorial_ball(uint32_t(k), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // Every derivative is bounded by cosh of the largest |x| on the box.
    auto top = ball_cosh(float_ball(s.e.mag_upper().get(), s.p));
    if (!top) return not_finite_error("hyperbolic result");
    auto d = divide(*top, factorial_ball(uint32_t(s.n + 1), s.p));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

// Real cosh is at least 1, so there is no pole to test for as in tan; a failure of either model is
// returned unchanged.
TmResult tm_tanh(const TaylorModel& x) {
  auto c = tm_sinh_cosh(x, false);
  if (!c) return c;
  auto s = tm_sinh_cosh(x, true);
  if (!s) return s;
  return tm_div(*s, *c);
}

TmResult tm_acosh(const TaylorModel& x) {
  return series_rule(x, "acosh argument", "acosh result", [](const SeriesPoint& s) -> Expansion {
    // A lower bound of the distance from the whole enclosure to the branch point at 1. It must be
    // positive because the derivative bound below divides by its power.
    const Mpfr delta = ArbBall::sub(s.e, int_ball(1, s.p)).lower_bound();
    if (nan_or_nonpositive(delta))
      return domain_error(
          "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is unbounded "
          "at 1)");
    // Only s.n derivative coefficients are needed, since integration puts a_0 in front and shifts
    // the others up one degree.
    auto b = inv_sqrt_quadratic_series(s.cb, -1, s.n, s.p);
    if (!b) return std::unexpected(b.error());
    auto a0 = ball_acosh(s.cb);
    if (!a0) return domain_error("acosh expansion point is below 1");
    auto out = integrated(std::move(*a0), *b, s.p);
    if (!out) return out;
    auto d = inverse_power_bound(float_ball(delta.get(), s.p), s.n, s.p);
    if (!d) return std::unexpected(d.error());
    const Mpfr dist = s.eh.mag_upper();
    // Measured from the expansion point, not from the near end of the enclosure: for [1.5, 2.5]
    // with centre 2, delta is about 0.5 but to_branch about 1. That is why the tail bound can beat
    // the Lagrange bound.
    const Mpfr to_branch = ArbBall::sub(s.cb, int_ball(1, s.p)).lower_bound();
    out->radius = min_optional_bound(lagrange_radius(*d, s.m.get(), s.p),
                                     cauchy_tail_bound(dist.get(), to_branch.get(), s.n + 1, s.p));
    return out;
  });
}

TmResult tm_asinh(const TaylorModel& x) {
  return series_rule(x, "asinh argument", "asinh result", [](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("asinh argument");
    auto b = inv_sqrt_quadratic_series(s.cb, 1, s.n, s.p);
    if (!b) return std::unexpected(b.error());
    auto a0 = ball_asinh(s.cb);
    if (!a0) return not_finite_error("asinh result");
    auto out = integrated(std::move(*a0), *b, s.p);
    if (!out) return out;
    // asinh is singular at ±i, at distance sqrt(1 + ξ²) from a real ξ, so the least |ξ| gives the
    // largest derivative bound. An enclosure containing 0 gives sigma = 1.
    const ArbBall m = float_ball(s.e.mig_lower().get(), s.p);
    auto sigma = ArbBall::add(int_ball(1, s.p), ArbBall::mul(m, m)).sqrt();
    if (!sigma) return not_finite_error("asinh derivative bound");
    auto d = inverse_power_bound(*sigma, s.n, s.p);
    if (!d) return std::unexpected(d.error());
    auto rho = ArbBall::add(int_ball(1, s.p), ArbBall::mul(s.cb, s.cb)).sqrt();
    if (!rho) return not_finite_error("asinh convergence radius");
    const Mpfr dist = s.eh.mag_upper();
    out->radius = min_optional_bound(lagrange_radius(*d, s.m.get(), s.p),
                                     cauchy_tail_bound(dist.get(), rho->lower_bound().get(), s.n + 1, s.p));
    return out;
  });
}

TmResult tm_atanh(const TaylorModel& x) {
  return series_rule(x, "atanh argument", "atanh result", [](const SeriesPoint& s) -> Expansion {
    const ArbBall one = int_ball(1, s.p);
    const Mpfr eps = ArbBall::add(s.e, one).lower_bound();
    const Mpfr delta = ArbBall::sub(one, s.e).lower_bound();
    if (nan_or_nonpositive(eps) || nan_or_nonpositive(delta))
      return domain_error("atanh of an argument whose enclosure leaves or touches (-1, 1)");
    const ArbBall dm = ArbBall::sub(one, s.cb), dp = ArbBall::add(one, s.cb);
    auto a0 = ball_atanh(s.cb);
    if (!a0) return domain_error("atanh expansion point is outside (-1, 1)");
    SeriesExpansion out{{*a0}, Mpfr(s.p)};
    for (uint64_t k = 1; k <= s.n; ++k) {
      // From atanh t = (ln(1 + t) - ln(1 - t))/2, the two powers add for odd k and subtract for
      // even k. At c = 0 this gives 1/k for odd k and 0 for even k.
      auto t1 = divide(one, ArbBall::powi(dm, int64_t(k)));
      auto t2 = divide(one, ArbBall::powi(dp, int64_t(k)));
      if (!t1) return std::unexpected(t1.error());
      if (!t2) return std::unexpected(t2.error());
      ArbBall sk = k % 2 == 1 ? ArbBall::add(*t1, *t2) : ArbBall::sub(*t1, *t2);
      auto a = divide(sk, int_ball(long(2 * k), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    auto r1 = divide(one, ArbBall::powi(float_ball(delta.get(), s.p), int64_t(s.n + 1)));
    auto r2 = divide(one, ArbBall::powi(float_ball(eps.get(), s.p), int64_t(s.n + 1)));
    if (!r1) return std::unexpected(r1.error());
    if (!r2) return std::unexpected(r2.error());
    auto d = divide(ArbBall::add(*r1, *r2), int_ball(long(2 * (s.n + 1)), s.p));
    if (!d) return std::unexpected(d.error());
    const Mpfr dist = s.eh.mag_upper();
    auto tail1 = cauchy_tail_bound(dist.get(), dm.lower_bound().get(), s.n + 1, s.p);
    auto tail2 = cauchy_tail_bound(dist.get(), dp.lower_bound().get(), s.n + 1, s.p);
    std::optional<Mpfr> tail;
    // Each logarithm has its own singularity, so a tail exists only if both series converge. The
    // division by the exact 2 cannot meet a zero divisor, hence the unchecked dereference.
    if (tail1 && tail2)
      tail = ArbBall::try_div(ArbBall::add(float_ball(tail1->get(), s.p), float_ball(tail2->get(), s.p)), int_ball(2, s.p))
                 ->upper_bound();
    out.radius = min_optional_bound(lagrange_radius(*d, s.m.get(), s.p), std::move(tail));
    return out;
  });
}

}  // namespace quorvane
