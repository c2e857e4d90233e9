// Every special-function ball must contain the function's value at every
// point of its argument ball: checked against 300-bit references at random
// balls over each domain, at low and high precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "validated/arbprec/exp_integral.hpp"
#include "validated/arbprec/fresnel.hpp"
#include "validated/arbprec/lambert_trigamma.hpp"
#include "validated/ball_special.hpp"

using namespace quorvane;

namespace {

// The sweep below asks for enclosures of at most 256 bits, so a 300-bit reference is finer than
// the balls it judges; holds() allows for the error that remains.
constexpr mpfr_prec_t kRef = 300;
using Ref = std::function<std::optional<Mpfr>(mpfr_srcptr)>;
using Enclose = std::function<std::optional<ArbBall>(const ArbBall&)>;

// Wraps an MPFR function as a reference that always answers. Rounding to nearest leaves half a
// unit in the last of 300 bits, which the slack in holds() covers.
Ref mpfr_ref(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
  return [f](mpfr_srcptr t) -> std::optional<Mpfr> {
    Mpfr r(kRef);
    f(r.get(), t, MPFR_RNDN);
    return r;
  };
}

// Uses the midpoint of the series value as the reference. A nullopt from the series passes
// through, and the sweep then skips that sample point.
Ref series_ref(ExpIntegralKind kind) {
  return [kind](mpfr_srcptr t) -> std::optional<Mpfr> {
    auto v = exp_integral_series_mpfr(kind, t, kRef);
    if (!v) return std::nullopt;
    return std::move(v->mid);
  };
}

// Computes li(t) as Ei(log t). The logarithm carries 64 extra bits so that its rounding stays well
// below the last place of the result. At t = 0 the returned number is only a placeholder, which
// the sweep overwrites with zero before comparing.
std::optional<Mpfr> li_ref(mpfr_srcptr t) {
  if (mpfr_zero_p(t)) return Mpfr(kRef);  // li(0) = 0 (set below)
  Mpfr l(kRef + 64), r(kRef);
  mpfr_log(l.get(), t, MPFR_RNDN);
  mpfr_eint(r.get(), l.get(), MPFR_RNDN);
  return r;
}

// ψ1 by a central difference of ψ at 800 bits: the error h²·ψ1''/6 is far below 2^-300.
std::optional<Mpfr> trigamma_ref(mpfr_srcptr t) {
  // With h = 2^-250 the two ψ values agree in roughly their first 250 bits, which the subtraction
  // cancels. Of 800 bits some 550 survive, still well above the 300 kept. A smaller h needs more
  // working bits here.
  Mpfr a(800), b(800), h(800);
  mpfr_set_ui_2exp(h.get(), 1, -250, MPFR_RNDN);
  mpfr_add(a.get(), t, h.get(), MPFR_RNDN);
  mpfr_sub(b.get(), t, h.get(), MPFR_RNDN);
  mpfr_digamma(a.get(), a.get(), MPFR_RNDN);
  mpfr_digamma(b.get(), b.get(), MPFR_RNDN);
  mpfr_sub(a.get(), a.get(), b.get(), MPFR_RNDN);
  Mpfr r(kRef);
  mpfr_mul_2ui(r.get(), a.get(), 249, MPFR_RNDN);  // divided by 2h = 2^-249
  return r;
}

// Takes the middle of the bracket around W₀. The bracket is requested with 20 bits more than the
// reference keeps, so its width hardly matters after rounding.
std::optional<Mpfr> lambert_ref(mpfr_srcptr t) {
  auto b = lambert_w_mpfr(t, kRef + 20);
  if (!b) return std::nullopt;
  Mpfr r(kRef);
  mpfr_add(r.get(), b->first.get(), b->second.get(), MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  return r;
}

// One evaluation gives both integrals, the sine one first and the cosine one second; the flag
// picks which midpoint is moved out.
Ref fresnel_ref(bool sine) {
  return [sine](mpfr_srcptr t) -> std::optional<Mpfr> {
    auto v = fresnel_mpfr(t, kRef);
    if (!v) return std::nullopt;
    return std::move(sine ? v->first.mid : v->second.mid);
  };
}

// mpfr_jn takes the order as an extra argument, so these two fix it to fit the signature mpfr_ref
// expects.
int j0(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, 0, x, rnd); }
int j1(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, 1, x, rnd); }

struct Row {
  const char* name;
  // Only midpoints are drawn from this range. A radius, or rounding to few bits, can carry a ball
  // past the domain, and the enclosure may then refuse it.
  double lo, hi;  // range of midpoints
  Enclose enclose;
  Ref ref;
};

// lo <= v <= hi up to the reference's own error.
bool holds(const ArbBall& b, const Mpfr& v) {
  Mpfr slack(kRef), lo(kRef + 64), hi(kRef + 64);
  // The slack is |v|·2^-296, between 8 and 16 units in the last place of a 300-bit v. For v = 1 it
  // is 2^-296 against a unit of 2^-299. For v = 0 it vanishes, so the ball itself must contain 0.
  mpfr_abs(slack.get(), v.get(), MPFR_RNDU);
  mpfr_div_2ui(slack.get(), slack.get(), kRef - 4, MPFR_RNDU);
  // The lower end is rounded down and the upper end up, so rounding in this check can never reject
  // a ball that just touches v.
  mpfr_sub(lo.get(), b.mid.get(), b.rad.get(), MPFR_RNDD);
  mpfr_sub(lo.get(), lo.get(), slack.get(), MPFR_RNDD);
  mpfr_add(hi.get(), b.mid.get(), b.rad.get(), MPFR_RNDU);
  mpfr_add(hi.get(), hi.get(), slack.get(), MPFR_RNDU);
  return mpfr_lessequal_p(lo.get(), v.get()) && mpfr_lessequal_p(v.get(), hi.get());
}

TEST(BallSpecial, EnclosuresContainEveryPointValue) {
  const Row rows[] = {
      {"erf", -6, 6, ball_erf, mpfr_ref(mpfr_erf)},
      {"erfc", -6, 6, ball_erfc, mpfr_ref(mpfr_erfc)},
      {"J0", -30, 30, [](const ArbBall& b) { return ball_bessel_j(b, 0); }, mpfr_ref(j0)},
      {"J1", -30, 30, [](const ArbBall& b) { return ball_bessel_j(b, 1); }, mpfr_ref(j1)},
      {"gamma", 0.05, 30, ball_gamma, mpfr_ref(mpfr_gamma)},
      {"digamma", -5.9, 30, ball_digamma, mpfr_ref(mpfr_digamma)},
      {"trigamma", 0.01, 40, ball_trigamma, trigamma_ref},
      {"dilog", -20, 1, ball_dilog, mpfr_ref(mpfr_li2)},
      {"lambert_w", -0.36, 50, ball_lambert_w, lambert_ref},
      {"fresnels", -8, 8, [](const ArbBall& b) { return ball_fresnel(b, true); }, fresnel_ref(true)},
      {"fresnelc", -8, 8, [](const ArbBall& b) { return ball_fresnel(b, false); }, fresnel_ref(false)},
      {"Si", -30, 30, ball_si, series_ref(ExpIntegralKind::Si)},
      {"Ci", 0.01, 30, ball_ci, series_ref(ExpIntegralKind::Ci)},
      {"Ei", -30, 30, ball_ei, mpfr_ref(mpfr_eint)},
      {"Shi", -20, 20, ball_shi, series_ref(ExpIntegralKind::Shi)},
      {"Chi", 0.01, 20, ball_chi, series_ref(ExpIntegralKind::Chi)},
      {"li", 0, 50, ball_li, li_ref},
  };
  // The fixed seed repeats the same balls on each run of a build. All rows share this generator,
  // and a refused ball draws fewer numbers, so adding a row or changing what an enclosure accepts
  // shifts the balls of later rows.
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Row& row : rows) {
    int answered = 0;
    for (uint32_t p : {2u, 8u, 24u, 53u, 128u, 256u})
      for (int trial = 0; trial < 16; ++trial) {
        Mpfr mid(p), rad(p);
        // Rounding to p bits can leave the row's range: at p = 2, -0.36 becomes -0.375, which is
        // below -1/e, so Lambert W has no real value there.
        mpfr_set_d(mid.get(), row.lo + (row.hi - row.lo) * unit(rng), MPFR_RNDN);
        // Trials 0, 5, 10 and 15 test exact points. The others take a radius between 10^-20 and
        // 10^-1 times 1 + |mid|, spread evenly over the exponents; a midpoint of 9 gives at most
        // 1.
        double r = trial % 5 == 0 ? 0.0 : std::pow(10.0, -1 - 19 * unit(rng)) * (1 + std::fabs(mpfr_get_d(mid.get(), MPFR_RNDN)));
        mpfr_set_d(rad.get(), r, MPFR_RNDU);
        ArbBall x(std::move(mid), std::move(rad), p);
        auto y = row.enclose(x);
        // A refusal is no failure by itself; the count after the loops limits how many a row may
        // have.
        if (!y) continue;
        ++answered;
        ASSERT_EQ(y->prec, p) << row.name;
        // The ends, the midpoint and interior points, held exactly at 600 bits.
        Mpfr lo(600), hi(600);
        // Should an end not fit in 600 bits, it is rounded inwards, so no sample falls outside the
        // ball, where the enclosure promises nothing.
        mpfr_sub(lo.get(), x.mid.get(), x.rad.get(), MPFR_RNDU);
        mpfr_add(hi.get(), x.mid.get(), x.rad.get(), MPFR_RNDD);
        // The fraction 0 gives the lower end and 1 the upper. With radius 0 all five samples are
        // the midpoint.
        for (double f : {0.0, 1.0, 0.5, unit(rng), unit(rng)}) {
          Mpfr t(600);
          mpfr_sub(t.get(), hi.get(), lo.get(), MPFR_RNDN);
          mpfr_mul_d(t.get(), t.get(), f, MPFR_RNDN);
          mpfr_add(t.get(), t.get(), lo.get(), MPFR_RNDN);
          auto v = row.ref(t.get());
          if (!v) continue;
          if (mpfr_zero_p(t.get()) && std::string_view(row.name) == "li") mpfr_set_zero(v->get(), 1);
          EXPECT_TRUE(holds(*y, *v)) << row.name << " p=" << p << " mid=" << mpfr_get_d(x.mid.get(), MPFR_RNDN)
                                     << " rad=" << r << " at fraction " << f;
        }
      }
    // Six precisions with 16 trials make 96 balls per row, and more than half must be answered.
    // Without this an enclosure that refuses everything would pass.
    EXPECT_GT(answered, 48) << row.name;
  }
}

// Puts the precision last with a default, whereas ArbBall::make takes it first.
ArbBall ball(double mid, double rad, uint32_t p = 128) { return ArbBall::make(p, mid, rad); }

// Lambert W balls come from Arb's point values, at the midpoint of a narrow
// ball in x > 0 and at both ends otherwise: each must be no wider than the
// ball joined from the certified brackets of lambert_w_mpfr at the ends, and
// hold W0 at both ends (brackets 100 bits tighter).
TEST(BallSpecial, LambertWIsNoWiderThanTheBracketsAtTheEnds) {
  struct Case {
    double mid, rad;
    uint32_t p;
  };
  // Includes points, balls around 0, and balls close to the branch point -1/e ≈ -0.367879: -0.3678
  // ± 1e-6 reaches down to -0.367801, still inside the domain.
  const Case cases[] = {
      {1.5, 1e-10, 53},  {1.5, 1e-10, 256},   {1.5, 0, 53},       {1.5, 0, 4},         {0.25, 1e-19, 128},
      {1e6, 1e-3, 64},   {1e-200, 1e-210, 53}, {2.0, 1.0, 53},     {5.0, 4.0, 24},      {0.0, 1e-3, 113},
      {-0.3, 1e-8, 53},  {-0.36, 0.005, 53},  {-0.3678, 1e-6, 80}, {1e300, 1e290, 53}, {0.5, 0.25, 300},
  };
  for (const Case& c : cases) {
    const ArbBall x = ball(c.mid, c.rad, c.p);
    const std::optional<ArbBall> got = ball_lambert_w(x);
    ASSERT_TRUE(got) << c.mid << " ± " << c.rad << " p=" << c.p;
    ASSERT_EQ(got->prec, c.p);
    const Mpfr lo = x.lo(), hi = x.hi();
    // W₀ is increasing, so the lower bracket end at lo and the upper bracket end at hi together
    // enclose the image of the whole ball.
    const auto e_lo = lambert_w_mpfr(lo.get(), c.p), e_hi = lambert_w_mpfr(hi.get(), c.p);
    ASSERT_TRUE(e_lo && e_hi);
    const ArbBall joined = ArbBall::from_endpoints_guarded(e_lo->first.get(), e_hi->second.get(), c.p);
    // Compares radii only; where the ball lies is checked by the two comparisons after the finer
    // brackets.
    EXPECT_LE(mpfr_cmp(got->rad.get(), joined.rad.get()), 0)
        << c.mid << " ± " << c.rad << " p=" << c.p << ": " << got->rad_f64() << " > " << joined.rad_f64();
    // W₀(lo) is at most r_lo->second, and W₀(hi) at least r_hi->first. A ball that holds both
    // values must therefore pass these comparisons, and one that misses by more than the tiny
    // bracket width fails.
    const auto r_lo = lambert_w_mpfr(lo.get(), c.p + 100), r_hi = lambert_w_mpfr(hi.get(), c.p + 100);
    ASSERT_TRUE(r_lo && r_hi);
    EXPECT_LE(mpfr_cmp(got->lo().get(), r_lo->second.get()), 0) << c.mid << " ± " << c.rad << " p=" << c.p;
    EXPECT_GE(mpfr_cmp(got->hi().get(), r_hi->first.get()), 0) << c.mid << " ± " << c.rad << " p=" << c.p;
  }
}

// Li2 balls come from Arb's point values, at the midpoint of a narrow ball and
// at both ends otherwise: each holds the exact image [Li2(lo), Li2(hi)], and a
// point or a narrow ball is wider than that image by at most two units in the
// last place.
TEST(BallSpecial, DilogHoldsItsImageAndANarrowBallFitsIt) {
  struct Case {
    double mid, rad;
    uint32_t p;
    // Marks the cases whose radius is also checked against the image; the others are tested for
    // containment alone.
    bool tight;
  };
  const Case cases[] = {
      {0.5, 1e-10, 53, true},     {0.5, 1e-10, 256, false}, {0.5, 0, 53, true},      {1.0, 0, 64, true},
      {-1e6, 0, 53, true},        {0.9, 1e-20, 256, true},  {-3.0, 1e-12, 53, true}, {-3.0, 1e-6, 128, false},
      {0.0, 1e-12, 53, false},    {-1e6, 1.0, 53, false},   {0.25, 1e-3, 53, false}, {0.99, 0.01, 53, false},
      {-0.5, 0.5, 53, false},     {0.999999, 1e-7, 80, false},
  };
  for (const Case& c : cases) {
    const ArbBall x = ball(c.mid, c.rad, c.p);
    const std::optional<ArbBall> got = ball_dilog(x);
    ASSERT_TRUE(got) << c.mid << " ± " << c.rad << " p=" << c.p;
    ASSERT_EQ(got->prec, c.p);
    const Mpfr lo = x.lo(), hi = x.hi();
    Mpfr y_lo(kRef), y_hi(kRef), half(kRef), slack(kRef);
    // Li2 increases up to 1, so its values at the two ends are the ends of the image.
    mpfr_li2(y_lo.get(), lo.get(), MPFR_RNDN);
    mpfr_li2(y_hi.get(), hi.get(), MPFR_RNDN);
    EXPECT_TRUE(holds(*got, y_lo) && holds(*got, y_hi)) << c.mid << " ± " << c.rad << " p=" << c.p;
    if (!c.tight) continue;
    // Half the image's width is the least radius any enclosing ball can have; for a point it is 0,
    // and only the slack remains.
    mpfr_sub(half.get(), y_hi.get(), y_lo.get(), MPFR_RNDN);
    mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
    // Two units of the last place of the larger end at p bits.
    const long e = std::max(mpfr_get_exp(y_lo.get()), mpfr_get_exp(y_hi.get()));
    // A value with exponent e has a p-bit unit of 2^(e-p). Li2(1) ≈ 1.645 has e = 1, so at 64 bits
    // the slack is 2^-62. An exponent is undefined for zero, so a tight case must not have an end
    // at 0.
    mpfr_set_ui_2exp(slack.get(), 2, e - long(c.p), MPFR_RNDN);
    mpfr_add(half.get(), half.get(), slack.get(), MPFR_RNDN);
    EXPECT_LE(mpfr_cmp(got->rad.get(), half.get()), 0)
        << c.mid << " ± " << c.rad << " p=" << c.p << ": " << got->rad_f64() << " > "
        << mpfr_get_d(half.get(), MPFR_RNDN);
  }
}

TEST(BallSpecial, DomainsAndPinnedEnclosures) {
  // Γ on [1.5, 2.5] starts at Γ(1.5); on [1, 2] the tangent at 2 gives γ below the minimum 0.8856.
  auto g = ball_gamma(ball(2, 0.5));
  EXPECT_NEAR(g->lower_f64(), std::tgamma(1.5), 1e-12);
  EXPECT_NEAR(g->upper_f64(), std::tgamma(2.5), 1e-12);
  auto g2 = ball_gamma(ball(1.5, 0.5));
  EXPECT_NEAR(g2->lower_f64(), 0.5772156649015329, 1e-12);
  EXPECT_NEAR(g2->upper_f64(), 1.0, 1e-12);
  auto e = ball_erf(ball(0, 1e-3));
  // The pinned number is the slope 2/√π at 0 times the radius. The true erf(1e-3) is about 4e-10
  // smaller, within the tolerance.
  EXPECT_NEAR(e->rad_f64(), 1.1283791670955126e-3, 1e-9);
  auto si = ball_si(ball(0, 1));
  EXPECT_EQ(si->mid_f64(), 0.0);
  // Si(1) is only about 0.946. The radius expected here is the largest slope of Si, 1 at the
  // origin, times the ball's radius, so switching to end values means changing this line too.
  EXPECT_GE(si->rad_f64(), 1.0);
  auto ei = ball_ei(ball(-2, 0.5));
  // Ei decreases on the negative axis, so the lower bound comes from the upper end of the
  // argument.
  EXPECT_NEAR(ei->lower_f64(), -0.1000195824066327, 1e-12);  // Ei(−1.5)
  EXPECT_NEAR(ball_dilog(ball(0.5, 0.5))->upper_f64(), 1.6449340668482264, 1e-12);
  // The ball is [0, 0.8]: li accepts an end at 0 as long as the ball stays below 1.
  EXPECT_TRUE(ball_li(ball(0.4, 0.4)));
  // [-0.75, -0.25] lies between the poles at -1 and 0, so a negative argument alone is no ground
  // for refusal.
  EXPECT_TRUE(ball_digamma(ball(-0.5, 0.25)));
  EXPECT_TRUE(ball_digamma(ball(1e12, 1e12 - 1)));

  struct Refusal { const char* what; std::optional<ArbBall> got; };
  // Touching a pole counts as much as crossing it: 0.5 ± 0.5 ends exactly at 0 for gamma and at 1
  // for li.
  const Refusal refusals[] = {
      {"gamma at lo = 0", ball_gamma(ball(0.5, 0.5))},
      {"digamma around -1", ball_digamma(ball(-1, 0.25))},
      {"digamma around 0", ball_digamma(ball(0.1, 0.2))},
      {"trigamma with lo <= 0", ball_trigamma(ball(-0.5, 0.25))},
      {"dilog above 1", ball_dilog(ball(1, 1e-9))},
      {"Ei around 0", ball_ei(ball(0, 0.5))},
      {"li reaching 1", ball_li(ball(0.5, 0.5))},
      {"Ci at lo = 0", ball_ci(ball(1, 1))},
      {"Chi below 0", ball_chi(ball(0.1, 0.2))},
      {"lambert_w below -1/e", ball_lambert_w(ball(-0.5, 0.01))},
      {"lambert_w past the special-function precision cap", ball_lambert_w(ball(1.5, 0, 5000))},
  };
  for (const Refusal& r : refusals) EXPECT_FALSE(r.got) << r.what;
  Mpfr nan(64), one(64);
  mpfr_set_nan(nan.get());
  mpfr_set_ui(one.get(), 1, MPFR_RNDN);
  // Calls the point evaluation directly: a NaN must yield no ball, while 1, the end of the domain,
  // must still give π²/6.
  EXPECT_FALSE(dilog_point_ball(nan.get(), 64));
  EXPECT_NEAR(dilog_point_ball(one.get(), 64)->mid_f64(), 1.6449340668482264, 1e-15);
}

}  // namespace
