/*
 * Composes exp, log, the reciprocal and sqrt with a Taylor model by giving series_rule closed-form
 * coefficients at the expansion point and a Lagrange remainder radius. Each rule checks the domain
 * on the whole enclosure, then bounds derivative n + 1 where it is largest there, so the radius
 * holds for every argument the model can take. Division multiplies by the reciprocal and inherits
 * its domain check.
 */
#include "validated/taylor/tm_elementary.hpp"

namespace quorvane {

namespace {

bool nan_or_nonpositive(const Mpfr& v) { return mpfr_nan_p(v.get()) || mpfr_sgn(v.get()) <= 0; }

}  // namespace

TmResult tm_exp(const TaylorModel& x) {
  return series_rule(x, "exp argument", "exp result", [](const SeriesPoint& s) -> std::expected<SeriesExpansion, ValidatedError> {
    if (!ball_is_finite(s.e)) return not_finite_error("exp argument");
    // One exponential at the centre serves every coefficient, as a_k = e^c/k!. The one over the
    // full enclosure serves only the remainder, where the intermediate point is unknown.
    auto ec = s.cb.exp();
    auto emax = s.e.exp();
    if (!ec || !emax) return not_finite_error("exp result");
    SeriesExpansion out{{}, Mpfr(s.p)};
    for (uint64_t k = 0; k <= s.n; ++k) {
      auto a = divide(*ec, factorial_ball(uint32_t(k), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // Lagrange: |exp(ξ)|/(n+1)! ≤ max exp over E / (n+1)!.
    auto q = divide(*emax, factorial_ball(uint32_t(s.n + 1), s.p));
    if (!q) return std::unexpected(q.error());
    out.radius = lagrange_radius(*q, s.m.get(), s.p);
    return out;
  });
}

TmResult tm_log(const TaylorModel& x) {
  return series_rule(x, "log argument", "log result", [](const SeriesPoint& s) -> std::expected<SeriesExpansion, ValidatedError> {
    Mpfr lo = s.e.lower_bound();
    // Coefficients at c would exist for any positive centre, but the remainder divides by powers
    // of the lower bound, so the whole enclosure must be positive.
    if (nan_or_nonpositive(lo)) return domain_error("log of an argument whose enclosure reaches 0 or below");
    auto a0 = s.cb.log();
    if (!a0) return domain_error("log expansion point is not positive");
    SeriesExpansion out{{std::move(*a0)}, Mpfr(s.p)};
    for (uint64_t k = 1; k <= s.n; ++k) {
      // Coefficient k is (-1)^(k+1)/(k·c^k), with the sign applied below. For c = 2 the terms
      // after log 2 are 1/2, -1/8 and 1/24.
      auto a = divide(int_ball(1, s.p), ArbBall::mul(ArbBall::powi(s.cb, int64_t(k)), int_ball(long(k), s.p)));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(k % 2 == 0 ? ArbBall::neg(std::move(*a)) : std::move(*a));
    }
    // |log^(n+1)(ξ)|/(n+1)! = 1/((n+1)·ξ^(n+1)), largest at the smallest ξ of E.
    auto d = divide(int_ball(1, s.p), ArbBall::mul(ArbBall::powi(float_ball(lo.get(), s.p), int64_t(s.n + 1)),
                                                   int_ball(long(s.n + 1), s.p)));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

TmResult tm_reciprocal(const TaylorModel& x) {
  return series_rule(x, "reciprocal argument", "reciprocal result", [](const SeriesPoint& s) -> std::expected<SeriesExpansion, ValidatedError> {
    // Either sign is accepted as long as the enclosure keeps off zero.
    if (s.e.contains_zero()) return domain_error("reciprocal of an enclosure containing zero");
    SeriesExpansion out{{}, Mpfr(s.p)};
    for (uint64_t k = 0; k <= s.n; ++k) {
      // Coefficient k is (-1)^k/c^(k+1), so c = 2 gives 1/2, -1/4, 1/8.
      auto a = divide(int_ball(1, s.p), ArbBall::powi(s.cb, int64_t(k + 1)));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(k % 2 == 1 ? ArbBall::neg(std::move(*a)) : std::move(*a));
    }
    // The remainder factor 1/|ξ|^(n+2) is largest at the point nearest zero. An enclosure [-4, -2]
    // gives m = 2, and n = 3 then gives 1/32.
    Mpfr m = s.e.mig_lower();
    if (nan_or_nonpositive(m)) return domain_error("reciprocal argument touches zero");
    auto d = divide(int_ball(1, s.p), ArbBall::powi(float_ball(m.get(), s.p), int64_t(s.n + 2)));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

TmResult tm_sqrt(const TaylorModel& x) {
  return series_rule(x, "sqrt argument", "sqrt result", [](const SeriesPoint& s) -> std::expected<SeriesExpansion, ValidatedError> {
    Mpfr lo = s.e.lower_bound();
    if (nan_or_nonpositive(lo))
      return domain_error("sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)");
    auto root = s.cb.sqrt();
    if (!root) return domain_error("sqrt expansion point is negative");
    // Binomial coefficients C(1/2, k), k = 0 .. n + 1.
    std::vector<ArbBall> b{int_ball(1, s.p)};
    const ArbBall half = ArbBall::exact(s.p, 0.5);
    // Each coefficient is the previous one times (1/2 - (k - 1))/k, giving 1, 1/2, -1/8, 1/16. The
    // loop runs one past the order because the remainder needs b[n + 1].
    for (uint64_t k = 1; k <= s.n + 1; ++k) {
      auto next = divide(ArbBall::mul(b.back(), ArbBall::sub(half, int_ball(long(k - 1), s.p))), int_ball(long(k), s.p));
      if (!next) return std::unexpected(next.error());
      b.push_back(std::move(*next));
    }
    SeriesExpansion out{{}, Mpfr(s.p)};
    for (uint64_t k = 0; k <= s.n; ++k) {
      // Coefficient k is C(1/2, k)·√c/c^k; for c = 4 this gives 2, 1/4, -1/64.
      auto a = divide(ArbBall::mul(b[k], *root), ArbBall::powi(s.cb, int64_t(k)));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    const ArbBall lob = float_ball(lo.get(), s.p);
    auto sl = lob.sqrt();
    if (!sl) return domain_error("sqrt lower bound is negative");
    // The factor |C(1/2, n+1)|·ξ^(1/2-(n+1)) falls as ξ grows, so the lower bound is the worst
    // point. The binomial's sign alternates and is dropped by taking its magnitude.
    auto d = divide(ArbBall::mul(ArbBall::symmetric(b[s.n + 1].mag_upper().get(), s.p), *sl),
                    ArbBall::powi(lob, int64_t(s.n + 1)));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

TmResult tm_div(const TaylorModel& a, const TaylorModel& b) {
  // A divisor whose enclosure contains zero is an error even where the numerator vanishes too.
  auto r = tm_reciprocal(b);
  if (!r) return r;
  return TaylorModel::mul(a, *r);
}

}  // namespace quorvane
