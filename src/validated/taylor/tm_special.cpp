#include "validated/taylor/tm_special.hpp"

#include <gmpxx.h>

#include <cmath>

#include "validated/ball_special.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;

// J_k(c) for any integer k. A negative order goes through J_(-k) = (-1)^k·J_k:
// MPFR sums a series for negative orders, whose cost (time and memory) grows
// with the argument where the positive order is answered at once.
ArbBall bessel_point(long k, mpfr_srcptr c, uint32_t p) {
  const long a = k < 0 ? -k : k;
  ArbBall j = bracketed([a](mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, a, x, rnd); }, c, p);
  return k < 0 && a % 2 == 1 ? ArbBall::neg(j) : j;
}

ArbBall exact_int_ball(const mpz_class& v, uint32_t p) { return ArbBall::from_integer(v, p); }

}  // namespace

TmResult tm_erf(const TaylorModel& x) {
  return series_rule(x, "erf argument", "erf result", [](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("erf argument");
    auto root_pi = ArbBall::pi(s.p).sqrt();
    if (!root_pi) return not_finite_error("√π");
    auto k = divide(int_ball(2, s.p), *root_pi);
    if (!k) return std::unexpected(k.error());
    // Taylor coefficients of e^(-t²) at c: (j + 1)·g_(j+1) = -2c·g_j - 2·g_(j-1).
    std::vector<ArbBall> g;
    if (s.n >= 1) {
      auto g0 = ArbBall::neg(ArbBall::mul(s.cb, s.cb)).exp();
      if (!g0) return not_finite_error("erf result");
      g.push_back(std::move(*g0));
    }
    for (uint64_t j = 0; j + 1 < s.n; ++j) {
      ArbBall t = ArbBall::mul(s.cb, g[j]);
      if (j >= 1) t = ArbBall::add(t, g[j - 1]);
      auto next = divide(ArbBall::neg(ArbBall::mul(int_ball(2, s.p), t)), int_ball(long(j + 1), s.p));
      if (!next) return std::unexpected(next.error());
      g.push_back(std::move(*next));
    }
    auto a0 = ball_erf(s.cb);
    if (!a0) return not_finite_error("erf result");
    SeriesExpansion out{{std::move(*a0)}, Mpfr(s.p)};
    for (uint64_t i = 1; i <= s.n; ++i) {
      auto a = divide(ArbBall::mul(*k, g[i - 1]), int_ball(long(i), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // Cauchy on |z - ξ| = r: with z = ξ + w, -Re z² <= -ξ² + 2|ξ|r + r² =
    // 2r² - (|ξ| - r)², at most 2r² - max(m - r, 0)² for m the least |ξ| on E.
    const Mpfr mig = s.e.mig_lower();
    const double m = mpfr_get_d(mig.get(), MPFR_RNDN);
    if (!std::isfinite(m)) return not_finite_error("erf argument enclosure");
    const ArbBall mb = float_ball(mig.get(), s.p);
    const double n = double(s.n);
    const double candidates[4] = {0.5, 1.0, std::max(std::sqrt(n * 0.5), 0.25), m > 0 ? std::max(n / (2 * m), 0.25) : 1.0};
    std::optional<ArbBall> best;
    for (double r : candidates) {
      if (!(r > 0) || !std::isfinite(r)) continue;
      const ArbBall rb = ArbBall::exact(s.p, r);
      ArbBall phi = ArbBall::mul(int_ball(2, s.p), ArbBall::mul(rb, rb));
      if (mpfr_cmp_d(mig.get(), r) > 0) {
        const ArbBall gap = ArbBall::sub(mb, rb);
        phi = ArbBall::sub(phi, ArbBall::clamp_nonnegative(ArbBall::mul(gap, gap)));
      }
      auto e = phi.exp();
      if (!e) continue;
      auto b = ArbBall::try_div(*e, ArbBall::powi(rb, int64_t(s.n)));
      if (!b || !ball_is_finite(*b)) continue;
      if (!best || mpfr_less_p(b->upper_bound().get(), best->upper_bound().get())) best = std::move(*b);
    }
    if (!best) return not_finite_error("erf derivative bound");
    auto d = divide(ArbBall::mul(*k, *best), int_ball(long(s.n + 1), s.p));
    if (!d) return std::unexpected(d.error());
    out.radius = lagrange_radius(*d, s.m.get(), s.p);
    return out;
  });
}

TmResult tm_erfc(const TaylorModel& x) {
  auto f = tm_erf(x);
  if (!f) return f;
  return TaylorModel::sub(TaylorModel::constant(x.nvars, x.order, int_ball(1, x.prec), x.prec), *f);
}

TmResult tm_bessel_j(const TaylorModel& x, int order) {
  return series_rule(x, "bessel argument", "bessel result", [order](const SeriesPoint& s) -> Expansion {
    if (!ball_is_finite(s.e)) return not_finite_error("bessel argument");
    if (auto ok = special_function_precision(s, "a Bessel function"); !ok) return std::unexpected(ok.error());
    const long n = long(s.n);
    std::vector<ArbBall> v;
    for (long i = 0; i <= 2 * n; ++i) v.push_back(bessel_point(order - n + i, s.c.get(), s.p));
    SeriesExpansion out{{}, Mpfr(s.p)};
    // J^(k)(c) = 2^-k·Σ_j (-1)^j·C(k, j)·J_(ν-k+2j)(c).
    for (long k = 0; k <= n; ++k) {
      ArbBall sum = zero_ball(s.p);
      for (long j = 0; j <= k; ++j) {
        mpz_class binom;
        mpz_bin_uiui(binom.get_mpz_t(), k, j);
        ArbBall t = ArbBall::mul(exact_int_ball(binom, s.p), v[size_t(n - k + 2 * j)]);
        sum = j % 2 == 1 ? ArbBall::sub(sum, t) : ArbBall::add(sum, t);
      }
      mpz_class scale;
      mpz_fac_ui(scale.get_mpz_t(), k);
      scale <<= k;
      auto a = divide(sum, exact_int_ball(scale, s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    // Every derivative of J0 and J1 is bounded by 1 on the real line.
    out.radius = unit_derivative_radius(s);
    return out;
  });
}

}  // namespace quorvane
