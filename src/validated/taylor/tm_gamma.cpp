/*
 * Expands gamma, digamma and trigamma on positive arguments, and supplies the Hurwitz zeta values
 * and complex-disk bounds behind them. Zeta values at the centre give the digamma derivatives,
 * which are the digamma and trigamma coefficients up to sign and factor, and drive a recurrence
 * for gamma. Remainders come from a zeta bound at the lowest argument or from Cauchy estimates.
 * Where two kinds of bound are available the smaller is used, since each holds by itself.
 */
#include "validated/taylor/tm_gamma.hpp"

#include <fmt/format.h>

#include "validated/taylor/bernoulli.hpp"

namespace quorvane {

namespace {

using Expansion = std::expected<SeriesExpansion, ValidatedError>;

bool nan_or_nonpositive(const Mpfr& v) { return mpfr_nan_p(v.get()) || mpfr_sgn(v.get()) <= 0; }

// (-1)^(i+1)·ζ(i+1, c) = ψ^(i)(c)/i! for i >= 1, from ζ(2, c) at index 0.
ArbBall psi_coeff(const std::vector<ArbBall>& zeta, uint64_t i) {
  // zeta starts at ζ(2, c), so i = 1 reads index 0 and gives +ζ(2, c), and i = 2 gives -ζ(3, c).
  const ArbBall& z = zeta[i - 1];
  return i % 2 == 0 ? ArbBall::neg(z) : z;
}

// 1/ξ^(s) + 1/((s-1)·ξ^(s-1)) at the least ξ: a bound of ζ(s, ξ) for ξ >= lo.
std::expected<ArbBall, ValidatedError> zeta_bound(const ArbBall& lb, uint64_t s, uint32_t p) {
  // The first term of the zeta sum is kept and the rest bounded by an integral, which needs s >=
  // 2. For ξ = 1 and s = 2 the bound is 1 + 1 = 2, against a true 1.645.
  auto a = divide(int_ball(1, p), ArbBall::powi(lb, int64_t(s)));
  if (!a) return a;
  auto b = divide(int_ball(1, p), ArbBall::mul(ArbBall::powi(lb, int64_t(s - 1)), int_ball(long(s - 1), p)));
  if (!b) return b;
  return ArbBall::add(*a, *b);
}

}  // namespace

// Returns ζ(s, a) for s = 2 .. m at index s - 2, or an empty vector for m < 2. It uses
// Euler-Maclaurin summation: 100 direct terms, then an integral, half a term and Bernoulli
// corrections at a + 100, where they shrink quickly.
std::expected<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_values(const ArbBall& a, uint64_t m, uint32_t p) {
  const Mpfr alo = a.lower_bound();
  if (nan_or_nonpositive(alo)) return domain_error("Hurwitz zeta needs a strictly positive second argument");
  std::vector<ArbBall> out;
  if (m < 2) return out;
  constexpr long kShift = 100;
  const ArbBall an = ArbBall::add(a, int_ball(kShift, p));
  auto w = divide(int_ball(1, p), an);
  if (!w) return std::unexpected(w.error());
  const ArbBall w2 = ArbBall::mul(*w, *w);
  std::vector<ArbBall> direct(m - 1, zero_ball(p));
  // One division per shift serves all exponents: t starts at y² and gains a factor y for each next
  // s.
  for (long k = 0; k < kShift; ++k) {
    auto y = divide(int_ball(1, p), ArbBall::add(a, int_ball(k, p)));
    if (!y) return std::unexpected(y.error());
    ArbBall t = ArbBall::mul(*y, *y);
    for (auto& sj : direct) {
      sj = ArbBall::add(sj, t);
      t = ArbBall::mul(t, *y);
    }
  }
  const auto& bern = bernoulli_table();
  ArbBall ws = w2;
  for (uint64_t s = 2; s <= m; ++s) {
    if (s > 2) ws = ArbBall::mul(ws, *w);
    // ws is (a + 100)^(-s), so ws·an/(s - 1) is the integral of the omitted terms.
    auto integral = divide(ArbBall::mul(ws, an), int_ball(long(s - 1), p));
    auto half = divide(ws, int_ball(2, p));
    if (!integral) return std::unexpected(integral.error());
    if (!half) return std::unexpected(half.error());
    ArbBall acc = ArbBall::add(ArbBall::add(direct[s - 2], *integral), *half);
    // Corrections below about 2^(4-p) of the sum no longer matter. The guard on p prevents the
    // unsigned subtraction from wrapping.
    Mpfr tol = acc.mag_upper();
    mpfr_div_2ui(tol.get(), tol.get(), p > 4 ? p - 4 : 0, MPFR_RNDN);
    mpz_class f = s;
    ArbBall q = ArbBall::powi(*w, int64_t(s + 1));
    Mpfr last(p), tj(p);
    for (uint64_t j = 1;; ++j) {
      if (j > 1) {
        // f is the rising product s(s + 1)...(s + 2j - 2): it starts at s for j = 1 and gains (s +
        // 1)(s + 2) for j = 2. Meanwhile q gains w² to stay at w^(s+2j-1).
        f *= (s + 2 * j - 3) * (s + 2 * j - 2);
        q = ArbBall::mul(q, w2);
      }
      mpz_class fact;
      mpz_fac_ui(fact.get_mpz_t(), 2 * j);
      const ArbBall coef = ArbBall::from_rational(bern[2 * j] / mpq_class(fact), p);
      const ArbBall term = ArbBall::mul(ArbBall::mul(coef, ArbBall::from_integer(f, p)), q);
      tj = term.mag_upper();
      // Every exit happens before the term is added, so tj is the first omitted term. The series
      // is asymptotic, hence the stop once terms cease to shrink; that test waits for j = 2, when
      // last is set.
      if (j == 40 || mpfr_lessequal_p(tj.get(), tol.get()) || (j >= 2 && mpfr_greaterequal_p(tj.get(), last.get()))) break;
      acc = ArbBall::add(acc, term);
      last = tj;
    }
    // The remainder of this completely monotone sum is at most the first omitted term.
    const Mpfr e = ArbBall::mul(ArbBall::symmetric(tj.get(), p), int_ball(2, p)).upper_bound();
    // Twice the omitted term goes into the radius, rounded up, so the ball still encloses the
    // infinite sum.
    mpfr_add(acc.rad.get(), acc.rad.get(), e.get(), MPFR_RNDU);
    if (!ball_is_finite(acc)) return not_finite_error(fmt::format("ζ({}, a)", s));
    out.push_back(std::move(acc));
  }
  return out;
}

// Bounds gamma on every disk of radius r centred in [a, b], provided all of them stay right of 0.
// For a = b = 2 and r = 1 the ends are 1 and 3, and the larger value is Γ(3) = 2.
std::optional<ArbBall> gamma_disk_bound(mpfr_srcptr a, mpfr_srcptr b, mpfr_srcptr r, uint32_t p) {
  const uint32_t wp = p + 32;
  const Mpfr l = ArbBall::sub(float_ball(a, wp), float_ball(r, wp)).lower_bound();
  if (nan_or_nonpositive(l)) return std::nullopt;
  const Mpfr u = ArbBall::add(float_ball(b, wp), float_ball(r, wp)).upper_bound();
  // |Γ(u + iv)| <= Γ(u) for u > 0, and Γ is log-convex there: its largest value
  // on [l, u] is at an end.
  const ArbBall gl = bracketed(mpfr_gamma, l.get(), p), gu = bracketed(mpfr_gamma, u.get(), p);
  ArbBall g = mpfr_greater_p(gl.upper_bound().get(), gu.upper_bound().get()) ? gl : gu;
  if (!ball_is_finite(g)) return std::nullopt;
  return g;
}

// Given coefficients with |a_j| <= B/rho^j, the terms from k on sum to at most B·q^k/(1 - q) with
// q = dist/rho. B = 2, dist = 1, rho = 2 and k = 3 give 2·(1/8)/(1/2) = 0.5.
std::optional<Mpfr> cauchy_tail_bound_series(const ArbBall& b, mpfr_srcptr dist, mpfr_srcptr rho, uint64_t k,
                                             uint32_t p) {
  if (mpfr_nan_p(rho) || mpfr_sgn(rho) <= 0 || !mpfr_number_p(dist)) return std::nullopt;
  auto qb = ArbBall::try_div(float_ball(dist, p), float_ball(rho, p));
  if (!qb) return std::nullopt;
  const Mpfr q = qb->upper_bound();
  const Mpfr l = ArbBall::sub(int_ball(1, p), float_ball(q.get(), p)).lower_bound();
  // If q may reach 1 the geometric sum diverges, so there is no bound and callers must rely on
  // another one.
  if (nan_or_nonpositive(l)) return std::nullopt;
  const ArbBall t = ArbBall::mul(ArbBall::powi(float_ball(q.get(), p), int64_t(k)), ArbBall::symmetric(b.mag_upper().get(), p));
  auto u = ArbBall::try_div(t, float_ball(l.get(), p));
  if (!u) return std::nullopt;
  Mpfr out = u->upper_bound();
  if (!mpfr_number_p(out.get())) return std::nullopt;
  return out;
}

TmResult tm_gamma(const TaylorModel& x) {
  return series_rule(x, "gamma argument", "gamma result", [](const SeriesPoint& s) -> Expansion {
    const Mpfr lo = s.e.lower_bound(), hi = s.e.upper_bound();
    if (nan_or_nonpositive(lo))
      return domain_error("gamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)");
    if (auto ok = special_function_precision(s, "gamma"); !ok) return std::unexpected(ok.error());
    std::vector<ArbBall> psi{bracketed(mpfr_digamma, s.c.get(), s.p)};
    if (s.n >= 1) {
      // The recurrence needs ψ_0 .. ψ_(n-1), hence zeta values up to ζ(n, c). For n = 1 none is
      // read.
      auto zeta = hurwitz_zeta_values(s.cb, std::max<uint64_t>(s.n, 2), s.p);
      if (!zeta) return std::unexpected(zeta.error());
      for (uint64_t i = 1; i < s.n; ++i) psi.push_back(psi_coeff(*zeta, i));
    }
    // Γ' = Γ·ψ: (k + 1)·a_(k+1) = Σ_(i<=k) ψ_i·a_(k-i).
    SeriesExpansion out{{bracketed(mpfr_gamma, s.c.get(), s.p)}, Mpfr(s.p)};
    // Each new coefficient uses all earlier ones: a_1 = ψ_0·a_0, then a_2 = (ψ_0·a_1 + ψ_1·a_0)/2.
    // The order of the loop therefore matters.
    for (uint64_t k = 0; k < s.n; ++k) {
      ArbBall acc = zero_ball(s.p);
      for (uint64_t i = 0; i <= k; ++i) acc = ArbBall::add(acc, ArbBall::mul(psi[i], out.coeffs[k - i]));
      auto a = divide(acc, int_ball(long(k + 1), s.p));
      if (!a) return std::unexpected(a.error());
      out.coeffs.push_back(std::move(*a));
    }
    const Mpfr dist = s.eh.mag_upper();
    std::optional<Mpfr> best;
    auto consider = [&](std::optional<Mpfr> c) {
      if (c && mpfr_number_p(c->get()) && (!best || mpfr_less_p(c->get(), best->get()))) best = std::move(c);
    };
    // A wide disk gains from the power of its radius but comes near the pole at 0, where gamma is
    // huge: with lo = 1 and factor 0.99 its left end is 0.01 and Γ is about 99. Radii scale with
    // lo for disks about the whole enclosure and with c for disks about the centre.
    for (double f : {0.99, 0.9, 0.75, 0.5, 0.25, 0.1}) {
      Mpfr r1(s.p), r2(s.p);
      mpfr_mul_d(r1.get(), lo.get(), f, MPFR_RNDN);
      if (auto g = gamma_disk_bound(lo.get(), hi.get(), r1.get(), s.p)) {
        if (auto q = ArbBall::try_div(*g, ArbBall::powi(float_ball(r1.get(), s.p), int64_t(s.n + 1))))
          consider(lagrange_radius(*q, s.m.get(), s.p));
      }
      mpfr_mul_d(r2.get(), s.c.get(), f, MPFR_RNDN);
      if (auto g = gamma_disk_bound(s.c.get(), s.c.get(), r2.get(), s.p))
        consider(cauchy_tail_bound_series(*g, dist.get(), r2.get(), s.n + 1, s.p));
    }
    if (!best) return not_finite_error("gamma remainder bound");
    out.radius = std::move(*best);
    return out;
  });
}

TmResult tm_digamma(const TaylorModel& x) {
  return series_rule(x, "digamma argument", "digamma result", [](const SeriesPoint& s) -> Expansion {
    const Mpfr lo = s.e.lower_bound();
    if (nan_or_nonpositive(lo))
      return domain_error(
          "digamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)");
    if (auto ok = special_function_precision(s, "digamma"); !ok) return std::unexpected(ok.error());
    SeriesExpansion out{{bracketed(mpfr_digamma, s.c.get(), s.p)}, Mpfr(s.p)};
    if (s.n >= 1) {
      // Coefficient n needs ζ(n + 1, c), the last value requested.
      auto zeta = hurwitz_zeta_values(s.cb, s.n + 1, s.p);
      if (!zeta) return std::unexpected(zeta.error());
      for (uint64_t i = 1; i <= s.n; ++i) out.coeffs.push_back(psi_coeff(*zeta, i));
    }
    // Derivative n + 1 over (n + 1)! is ζ(n + 2, ξ) in size and falls as ξ grows, so the lower end
    // is the worst case.
    auto z = zeta_bound(float_ball(lo.get(), s.p), s.n + 2, s.p);
    if (!z) return std::unexpected(z.error());
    Mpfr r1 = lagrange_radius(*z, s.m.get(), s.p);
    std::optional<Mpfr> tail;
    auto inv = ArbBall::try_div(int_ball(1, s.p), s.cb);
    auto t = ArbBall::try_div(int_ball(1, s.p), int_ball(long(s.n + 1), s.p));
    if (inv && t) {
      // |ζ(k+1, c)|·c^k <= 1/c + 1/k for every k >= n + 1.
      const Mpfr dist = s.eh.mag_upper();
      tail = cauchy_tail_bound_series(ArbBall::add(*inv, *t), dist.get(), s.cb.lower_bound().get(), s.n + 1, s.p);
    }
    // The tail exists only when the distance from the centre is below c; otherwise the Lagrange
    // radius stands.
    out.radius = tail && mpfr_less_p(tail->get(), r1.get()) ? std::move(*tail) : std::move(r1);
    return out;
  });
}

TmResult tm_trigamma(const TaylorModel& x) {
  return series_rule(x, "trigamma argument", "trigamma result", [](const SeriesPoint& s) -> Expansion {
    const Mpfr lo = s.e.lower_bound();
    if (nan_or_nonpositive(lo))
      return domain_error(
          "trigamma of an argument whose enclosure reaches 0 or below (double poles sit at every non-positive "
          "integer)");
    auto zeta = hurwitz_zeta_values(s.cb, s.n + 2, s.p);
    if (!zeta) return std::unexpected(zeta.error());
    SeriesExpansion out{{}, Mpfr(s.p)};
    // Differentiating the digamma series multiplies by k + 1 and shifts the index, giving
    // (-1)^k·(k + 1)·ζ(k + 2, c). At c = 1 the first two are 1.645 and -2.404.
    for (uint64_t k = 0; k <= s.n; ++k) {
      ArbBall a = ArbBall::mul((*zeta)[k], int_ball(long(k + 1), s.p));
      out.coeffs.push_back(k % 2 == 1 ? ArbBall::neg(std::move(a)) : std::move(a));
    }
    auto z = zeta_bound(float_ball(lo.get(), s.p), s.n + 3, s.p);
    if (!z) return std::unexpected(z.error());
    // The same pattern at k = n + 1 gives the remainder factor (n + 2)·ζ(n + 3, ξ), bounded at the
    // lowest argument.
    out.radius = lagrange_radius(ArbBall::mul(*z, int_ball(long(s.n + 2), s.p)), s.m.get(), s.p);
    return out;
  });
}

}  // namespace quorvane
