/*
 * Tests real and complex ball arithmetic by containment: an operation is applied to whole balls,
 * the same operation to points inside them, and each resulting ball must hold the point's result.
 * Arithmetic is judged against exact GMP rationals and elementary functions against MPFR values
 * rounded down and up, so the random checks need no tolerance. Since an infinitely wide ball would
 * pass such checks, further tests pin midpoints, radii and refusals, and bound the radius of exp
 * at high precision. Generators have fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/internal_error.hpp"
#include "validated/arb_ball.hpp"
#include "validated/ball_elementary.hpp"
#include "validated/complex_ball.hpp"

using namespace quorvane;

namespace {

// At one to three bits the rounding error is a large part of the value, so an operation that
// leaves it out of the radius fails quickly.
constexpr uint32_t kPrecs[] = {1, 2, 3, 7, 24, 53, 113, 300};

// A finite MPFR number is a dyadic rational, so this conversion loses nothing; the argument must
// not be NaN or infinite.
mpq_class exact_of(mpfr_srcptr x) {
  mpq_class q;
  mpfr_get_q(q.get_mpq_t(), x);
  return q;
}

bool encloses(const ArbBall& b, const mpq_class& v) {
  Mpfr lo = b.lo(), hi = b.hi();
  // mpfr_cmp_q compares with the rational itself, not with a rounded copy of it.
  return mpfr_cmp_q(lo.get(), v.get_mpq_t()) <= 0 && mpfr_cmp_q(hi.get(), v.get_mpq_t()) >= 0;
}

// [d, u] bounds the true value; the ball must hold all of it.
bool encloses(const ArbBall& b, mpfr_srcptr d, mpfr_srcptr u) {
  Mpfr lo = b.lo(), hi = b.hi();
  // These predicates are false when an operand is NaN, so a ball with a NaN end fails here.
  return mpfr_lessequal_p(lo.get(), d) && mpfr_greaterequal_p(hi.get(), u);
}

// The points of a ball the tests check: both exact ends, the midpoint and two
// interior points.
std::vector<mpq_class> sample_points(const ArbBall& b, std::mt19937_64& rng) {
  mpq_class m = exact_of(b.mid.get()), r = exact_of(b.rad.get());
  // The factor t/1024 stays within [-1, 1], so an interior sample cannot leave the ball.
  std::uniform_int_distribution<int> t(-1024, 1024);
  return {m - r, m + r, m, m + r * mpq_class(t(rng), 1024), m + r * mpq_class(t(rng), 1024)};
}

ArbBall random_ball(std::mt19937_64& rng, uint32_t p, double span = 8.0) {
  std::uniform_real_distribution<double> mid(-span, span), rad(0.0, 1.0);
  std::uniform_int_distribution<int> scale(0, 3);
  // A radius of 0 leaves the operation's own rounding as the sole source of width; at scale 1 the
  // input width dominates, and a ball centred near 0 often holds 0.
  static constexpr double kScales[] = {0.0, 1e-12, 1e-3, 1.0};
  return ArbBall::make(p, mid(rng), rad(rng) * kScales[scale(rng)]);
}

TEST(ArbBall, ArithmeticEnclosesEveryExactResult) {
  std::mt19937_64 rng(7);
  for (uint32_t p : kPrecs) {
    for (int trial = 0; trial < 150; ++trial) {
      ArbBall a = random_ball(rng, p), b = random_ball(rng, p);
      auto sum = ArbBall::add(a, b), diff = ArbBall::sub(a, b), prod = ArbBall::mul(a, b);
      auto quot = ArbBall::checked_div(a, b);
      for (const mpq_class& x : sample_points(a, rng))
        for (const mpq_class& y : sample_points(b, rng)) {
          ASSERT_TRUE(encloses(sum, x + y)) << "p=" << p;
          ASSERT_TRUE(encloses(diff, x - y)) << "p=" << p;
          ASSERT_TRUE(encloses(prod, x * y)) << "p=" << p;
          // GMP cannot divide by zero, so this guard also relies on checked_div refusing when a
          // sample y is 0.
          if (quot) {
            ASSERT_TRUE(encloses(*quot, x / y)) << "p=" << p;
          }
        }
      // The other direction: a refusal is accepted just when the divisor really holds zero, so
      // refusing everything would not pass.
      if (!quot) {
        EXPECT_TRUE(b.contains_zero());
      }
      for (int64_t n : {0, 1, 2, 3, 5, -1, -2, -3}) {
        ArbBall pw = ArbBall::powi(a, n);
        for (const mpq_class& x : sample_points(a, rng)) {
          // 0 has no negative power, so there is no exact value to compare with at this point.
          if (n < 0 && x == 0) continue;
          mpq_class e = 1;
          // The exact power is built by plain multiplication and inverted last: for n = -3, e
          // becomes x^3 and then 1/x^3.
          for (int64_t i = 0; i < (n < 0 ? -n : n); ++i) e *= x;
          if (n < 0) e = 1 / e;
          ASSERT_TRUE(encloses(pw, e)) << "p=" << p << " n=" << n;
        }
      }
    }
  }
}

TEST(ArbBall, ConstructorsEncloseTheirValue) {
  for (uint32_t p : kPrecs) {
    // 1/3, -22/7 and 1/1000003 are not dyadic and get rounded at every precision, while 5 fits
    // from three bits on.
    for (const mpq_class& q : {mpq_class(1, 3), mpq_class(-22, 7), mpq_class(5, 1), mpq_class(1, 1000003)}) {
      EXPECT_TRUE(encloses(ArbBall::from_rational(q, p), q)) << p;
      EXPECT_TRUE(encloses(ComplexBall::from_rational(q).re, q));
    }
    // 2^200 + 1 needs 201 bits, so among the listed precisions it fits at 300 alone; elsewhere the
    // radius has to cover the lost last bit.
    mpz_class big = (mpz_class(1) << 200) + 1;
    EXPECT_TRUE(encloses(ArbBall::from_integer(big, p), mpq_class(big))) << p;
    for (double d : {0.1, -2.75, 1e300, 3.0}) {
      // mpq_class(d) is the exact value of the double, not of the decimal: for 0.1 the ball must
      // hold the 53-bit neighbour of 1/10, which precisions below 53 have to round.
      EXPECT_TRUE(encloses(ArbBall::exact(p, d), mpq_class(d))) << p;
      ArbBall m = ArbBall::make(p, d, 0.25);
      // At d = 1e300 the ends d ± 1/4 need about 1000 bits, far more than p, so this also
      // exercises how the ends are rounded outward.
      EXPECT_TRUE(encloses(m, mpq_class(d) + mpq_class(1, 4)) && encloses(m, mpq_class(d) - mpq_class(1, 4)));
    }
    // The reference below is this 400-bit number, not 1/3 itself, and is rounded again at each p.
    Mpfr third(400);
    mpfr_set_q(third.get(), mpq_class(1, 3).get_mpq_t(), MPFR_RNDN);
    for (auto b : {ArbBall::from_float(third.get(), p), ArbBall::from_float_guarded(third.get(), p)})
      EXPECT_TRUE(encloses(b, exact_of(third.get()))) << p;
    // π lies between these two 400-bit bounds, so holding both of them proves that the ball holds
    // π.
    Mpfr pi_lo(400), pi_hi(400);
    mpfr_const_pi(pi_lo.get(), MPFR_RNDD);
    mpfr_const_pi(pi_hi.get(), MPFR_RNDU);
    EXPECT_TRUE(encloses(ArbBall::pi(p), pi_lo.get(), pi_hi.get())) << p;
    // The larger endpoint is passed first: the ball must span both values whatever their order.
    ArbBall h = ArbBall::from_endpoints_guarded(pi_hi.get(), third.get(), p);
    EXPECT_TRUE(encloses(h, third.get(), pi_hi.get())) << p;
  }
  EXPECT_THROW(ArbBall::exact(0, 1.0), InternalError);
}

TEST(ArbBall, PinnedValues) {
  ArbBall two = ArbBall::add(ArbBall::exact(53, 1.0), ArbBall::exact(53, 1.0));
  EXPECT_EQ(two.mid_f64(), 2.0);
  // 1 + 1 is exact, yet the radius is |mid|·2^-prec = 2·2^-53: a sum is charged for rounding
  // whether or not any happened.
  EXPECT_EQ(two.rad_f64(), std::ldexp(1.0, -52));
  ArbBall fine = ArbBall::add(ArbBall::exact(2000, 1.0), ArbBall::exact(2000, 1.0));
  // 2·2^-2000 = 2^-1999 is far below the smallest double, so the radius is compared in MPFR rather
  // than through rad_f64.
  EXPECT_EQ(mpfr_cmp_ui_2exp(fine.rad.get(), 1, -1999), 0);
  ArbBall six = ArbBall::mul(ArbBall::exact(64, 3.0), ArbBall::exact(64, 2.0));
  EXPECT_EQ(six.mid_f64(), 6.0);
  EXPECT_EQ(six.rad_f64(), 6.0 * std::ldexp(1.0, -64));

  // The divisor is [-2, 0]; touching zero at one end is enough for a refusal.
  EXPECT_FALSE(ArbBall::checked_div(ArbBall::exact(53, 1), ArbBall::make(53, -1, 1)));
  // The divisor is [1, 3], so the quotient is [1/3, 1]: midpoint 2/3, radius 1/3.
  auto q = ArbBall::checked_div(ArbBall::exact(53, 1), ArbBall::make(53, 2, 1));
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->mid_f64(), 2.0 / 3, 1e-15);
  EXPECT_NEAR(q->rad_f64(), 1.0 / 3, 1e-15);
  auto err = ArbBall::try_div(ArbBall::exact(53, 1), ArbBall::make(53, 0, 1));
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().code(), "E-VALIDATED-003");
  EXPECT_EQ(err.error().message(), "domain violation on the box: division by an interval containing zero");

  ArbBall nan_mid = ArbBall::make(53, NAN, 1);
  // A NaN midpoint is widened to 0 ± infinity, which encloses the whole real line.
  EXPECT_EQ(ArbBall::widened(nan_mid).mid_f64(), 0.0);
  EXPECT_TRUE(std::isinf(ArbBall::widened(nan_mid).rad_f64()));
  EXPECT_FALSE(nan_mid.contains_zero());
  EXPECT_TRUE(ArbBall::make(53, 0.5, 0.5).contains_zero());
  Mpfr m(200), r(200);  // the ball [2^-100, 1]
  // The midpoint is 1/2 + 2^-101 and the radius 1/2 - 2^-101. Both fit in 200 bits but would round
  // to 1/2 as doubles, and the ball would then seem to touch zero.
  mpfr_set_ui_2exp(m.get(), 1, -1, MPFR_RNDN);
  mpfr_add(m.get(), m.get(), Mpfr([] { Mpfr t(200); mpfr_set_ui_2exp(t.get(), 1, -101, MPFR_RNDN); return t; }()).get(), MPFR_RNDN);
  mpfr_ui_sub(r.get(), 1, m.get(), MPFR_RNDN);
  EXPECT_FALSE(ArbBall(m, r, 200).contains_zero());

  // mig_lower of [2, 3] lies just below 2; of [-1, 2] it is 0.
  double mig = mpfr_get_d(ArbBall::make(53, 2.5, 0.5).mig_lower().get(), MPFR_RNDN);
  // The strict comparison pins the downward rounding: the bound must stay below the true distance
  // 2.
  EXPECT_LT(mig, 2.0);
  EXPECT_GT(mig, 1.999);
  EXPECT_EQ(mpfr_get_d(ArbBall::make(53, 0.5, 1.5).mig_lower().get(), MPFR_RNDN), 0.0);

  // [-1, 3] is cut to [0, 3], hence midpoint 1.5, and comes back at 192 bits; a ball that already
  // starts at 0 keeps its 64.
  ArbBall clamped = ArbBall::clamp_nonnegative(ArbBall::make(64, 1, 2));
  EXPECT_EQ(clamped.prec, 192u);
  EXPECT_EQ(clamped.mid_f64(), 1.5);
  EXPECT_EQ(ArbBall::clamp_nonnegative(ArbBall::make(64, 1.5, 1.5)).prec, 64u);

  // The two results are the neighbouring doubles on either side of 1/3, so each conversion rounds
  // away from the ball.
  EXPECT_EQ(ArbBall::from_rational(mpq_class(1, 3), 200).upper_f64(), 0.33333333333333337);
  EXPECT_EQ(ArbBall::from_rational(mpq_class(1, 3), 200).lower_f64(), 0.3333333333333333);
}

// One table row: the ball version, the MPFR function that serves as reference, and the range for
// midpoints. The radius is added on top, so a ball may stick out of the function's domain.
struct Elementary {
  const char* name;
  std::function<std::optional<ArbBall>(const ArbBall&)> ball;
  int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  double lo, hi;  // where the sampled balls lie
};

// mpfr_floor takes no rounding mode; the rint variants finds the integer first and then rounds it
// to r's precision in direction d, which fits the table's signature.
int floor_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_rint_floor(r, x, d); }
int ceil_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_rint_ceil(r, x, d); }
int abs_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_abs(r, x, d); }

TEST(BallElementary, EnclosuresHoldTheImageOfEveryPoint) {
  const Elementary table[] = {
      {"exp", [](const ArbBall& b) { return b.exp(); }, mpfr_exp, -20, 20},
      {"log", [](const ArbBall& b) { return b.log(); }, mpfr_log, 0.01, 50},
      {"sqrt", [](const ArbBall& b) { return b.sqrt(); }, mpfr_sqrt, 0, 50},
      {"sin", [](const ArbBall& b) { return b.sin(); }, mpfr_sin, -10, 10},
      {"cos", [](const ArbBall& b) { return b.cos(); }, mpfr_cos, -10, 10},
      {"tan", ball_tan, mpfr_tan, -6, 6},
      {"asin", ball_asin, mpfr_asin, -1, 1},
      {"acos", ball_acos, mpfr_acos, -1, 1},
      {"atan", ball_atan, mpfr_atan, -10, 10},
      {"sinh", ball_sinh, mpfr_sinh, -10, 10},
      {"cosh", ball_cosh, mpfr_cosh, -10, 10},
      {"tanh", ball_tanh, mpfr_tanh, -10, 10},
      {"asinh", ball_asinh, mpfr_asinh, -10, 10},
      {"acosh", ball_acosh, mpfr_acosh, 1, 20},
      {"atanh", ball_atanh, mpfr_atanh, -1, 1},
      {"abs", [](const ArbBall& b) { return std::optional(ball_abs(b)); }, abs_fn, -10, 10},
      {"floor", [](const ArbBall& b) { return std::optional(ball_floor(b)); }, floor_fn, -10, 10},
      {"ceil", [](const ArbBall& b) { return std::optional(ball_ceil(b)); }, ceil_fn, -10, 10},
  };
  std::mt19937_64 rng(11);
  for (const Elementary& e : table) {
    int answered = 0;
    for (uint32_t p : kPrecs) {
      std::uniform_real_distribution<double> pos(e.lo, e.hi), rad(0, 1);
      for (int trial = 0; trial < 60; ++trial) {
        // Trials cycle through exact balls, radii below 1e-6 and radii below 0.3.
        ArbBall b = ArbBall::make(p, pos(rng), rad(rng) * (trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 1e-6 : 0.3));
        auto out = e.ball(b);
        // An empty result means the ball was refused; it is skipped here and limited by the count
        // after the loops.
        if (!out) continue;
        ++answered;
        for (const mpq_class& x : sample_points(b, rng)) {
          // 2000 bits hold the dyadic sample point without rounding, so d and u bracket the
          // function at that very point.
          Mpfr xv(2000), d(300), u(300);
          mpfr_set_q(xv.get(), x.get_mpq_t(), MPFR_RNDN);
          e.f(d.get(), xv.get(), MPFR_RNDD);
          e.f(u.get(), xv.get(), MPFR_RNDU);
          if (mpfr_nan_p(d.get())) continue;  // a point just outside the domain
          ASSERT_TRUE(encloses(*out, d.get(), u.get())) << e.name << " p=" << p << " x=" << x.get_d();
        }
      }
    }
    // Of 480 balls per function more than 100 must be answered, or refusing everything would pass.
    EXPECT_GT(answered, 100) << e.name;
  }
}

// Past the table kernel's 256 bits a narrow ball's exp comes from one
// evaluation at the midpoint: it must still hold exp at both ends, and be no
// wider than the image [exp(lo), exp(hi)] plus exp(m)·(r² + r·2^-60) and two
// units of the last place.
TEST(BallElementary, ExpAtHighPrecisionHoldsTheEndsAndStaysTight) {
  struct Case {
    double mid;
    long rad_exp;  // the radius is 2^rad_exp; 0 stands for an exact ball
  };
  const Case cases[] = {{1.25, 0}, {-7.5, 0}, {0.0, 0}, {1.25, -40}, {3.0, -5000}, {-300.5, -30}, {20.0, -17}};
  // 257 is the first precision past the table kernel's limit.
  for (uint32_t p : {257u, 1024u, 4096u})
    for (const Case& c : cases) {
      Mpfr r(p);
      mpfr_set_zero(r.get(), 1);
      if (c.rad_exp != 0) mpfr_set_ui_2exp(r.get(), 1, c.rad_exp, MPFR_RNDN);
      const ArbBall x(ArbBall::exact(p, c.mid).mid, r, p);
      const std::optional<ArbBall> out = x.exp();
      ASSERT_TRUE(out) << c.mid;
      // The widest sum is 3 ± 2^-5000, which needs about 5000 bits, so with p + 5200 neither end
      // is rounded.
      Mpfr lo(p + 5200), hi(p + 5200);  // the exact ends
      mpfr_sub(lo.get(), x.mid.get(), r.get(), MPFR_RNDN);
      mpfr_add(hi.get(), x.mid.get(), r.get(), MPFR_RNDN);
      Mpfr e_lo(p + 64), e_hi(p + 64), e_m(p + 64), bound(p + 64), t(p + 64), u(p + 64);
      mpfr_exp(e_lo.get(), lo.get(), MPFR_RNDD);
      mpfr_exp(e_hi.get(), hi.get(), MPFR_RNDU);
      EXPECT_TRUE(encloses(*out, e_lo.get(), e_hi.get())) << "p=" << p << " mid=" << c.mid << " r=2^" << c.rad_exp;
      mpfr_exp(e_m.get(), x.mid.get(), MPFR_RNDU);
      mpfr_sub(bound.get(), e_hi.get(), e_lo.get(), MPFR_RNDU);
      // Half of the image's width is the least radius a ball around it can have; the terms added
      // below are the permitted excess.
      mpfr_div_2ui(bound.get(), bound.get(), 1, MPFR_RNDU);
      mpfr_sqr(t.get(), r.get(), MPFR_RNDU);
      mpfr_mul_2si(u.get(), r.get(), -60, MPFR_RNDU);  // radii are bounds to 64 bits
      mpfr_add(t.get(), t.get(), u.get(), MPFR_RNDU);
      mpfr_mul(t.get(), t.get(), e_m.get(), MPFR_RNDU);
      mpfr_add(bound.get(), bound.get(), t.get(), MPFR_RNDU);
      // exp(m)·2^(1-p) is the allowance of two last-place units. The bound is rounded up
      // throughout, so its own rounding cannot cause a failure.
      mpfr_mul_2si(t.get(), e_m.get(), 1 - long(p), MPFR_RNDU);
      mpfr_add(bound.get(), bound.get(), t.get(), MPFR_RNDU);
      EXPECT_LE(mpfr_cmp(out->rad.get(), bound.get()), 0) << "p=" << p << " mid=" << c.mid << " r=2^" << c.rad_exp;
    }
}

TEST(BallElementary, DomainsAndPoles) {
  // The ball is [0, 1]; log refuses it because the pole lies on its end.
  EXPECT_FALSE(ArbBall::make(53, 0.5, 0.5).log());
  auto l1 = ArbBall::exact(53, 1).log();
  ASSERT_TRUE(l1);
  EXPECT_EQ(l1->mid_f64(), 0.0);
  EXPECT_EQ(l1->rad_f64(), 0.0);
  // [0, 4] maps to [0, 2], so a zero lower end is accepted by sqrt, unlike log.
  auto s = ArbBall::make(53, 2, 2).sqrt();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mid_f64(), 1.0);
  EXPECT_NEAR(s->rad_f64(), 1.0, 1e-15);
  auto as = ball_asin(ArbBall::make(53, 0, 1));
  ASSERT_TRUE(as);
  EXPECT_NEAR(as->rad_f64(), M_PI / 2, 1e-15);
  // The ends ±1 are poles of atanh, whereas acosh is finite at its own limit 1 and answers there.
  EXPECT_FALSE(ball_atanh(ArbBall::make(53, 0, 1)));
  EXPECT_TRUE(ball_acosh(ArbBall::exact(53, 1)));
  EXPECT_FALSE(ball_atanh(ArbBall::exact(53, 1)));
  EXPECT_GT(ball_acos(ArbBall::make(53, 0.5, 0.5))->rad_f64(), 0.0);
  EXPECT_FALSE(ball_tan(ArbBall::make(53, 0, 3.5)));
  EXPECT_TRUE(ball_tan(ArbBall::make(53, 0, 1)));
  // A point 10^-10 below π/2 is no pole: its tangent is about +10^10.
  auto near_pole = ball_tan(ArbBall::make(53, M_PI / 2 - 1e-10, 0));
  ASSERT_TRUE(near_pole);
  EXPECT_GT(near_pole->lower_f64(), 9e9);
  // A pole strictly inside a narrow ball, and precisions where π rounds far off.
  EXPECT_FALSE(ball_tan(ArbBall::make(53, 1.5707963, 1e-3)));
  // At one bit π rounds to 4 and its half to 2, which would lie outside ±1.75 although π/2 ≈ 1.571
  // is inside; the pole test must allow for that error.
  for (uint32_t p : {1u, 2u, 3u}) EXPECT_FALSE(ball_tan(ArbBall::make(p, 0, 1.75)));

  auto ch = ball_cosh(ArbBall::make(53, 0, 1));
  // The minimum of cosh lies inside [-1, 1]: the ends alone would give just cosh(1), but the image
  // is [1, cosh(1)].
  EXPECT_NEAR(ch->mid_f64(), (1 + std::cosh(1.0)) / 2, 1e-15);
  EXPECT_NEAR(ch->lower_f64(), 1.0, 1e-15);
  ArbBall a0 = ball_abs(ArbBall::make(53, 0, 2));
  EXPECT_EQ(a0.mid_f64(), 1.0);
  EXPECT_EQ(a0.rad_f64(), 1.0);
  // floor is constant on [0.25, 0.75], so the result is an exact 0.
  ArbBall f0 = ball_floor(ArbBall::make(53, 0.5, 0.25));
  EXPECT_EQ(f0.mid_f64(), 0.0);
  EXPECT_EQ(f0.rad_f64(), 0.0);

  // A zero exponent gives 1 whatever the base, even NaN.
  EXPECT_EQ(ArbBall::powi(ArbBall::make(53, NAN, 0), 0).mid_f64(), 1.0);
  EXPECT_TRUE(std::isinf(ArbBall::powi(ArbBall::make(53, 0, 1), -1).rad_f64()));
  // INT64_MIN has no positive counterpart in 64 bits, so the exponent cannot simply be negated; 1
  // to that power is still 1.
  ArbBall huge = ArbBall::powi(ArbBall::exact(53, 1), INT64_MIN);
  EXPECT_TRUE(encloses(huge, mpq_class(1)));
  // 2^-(2^31) lies below MPFR's exponent range: the ball may not collapse to an exact 0.
  ArbBall tiny = ArbBall::powi(ArbBall::exact(53, 0.5), int64_t(1) << 31);
  EXPECT_FALSE(tiny.is_exact());
  EXPECT_GT(mpfr_sgn(tiny.hi().get()), 0);
  // The rounding charge scales with the midpoint, so a result of exactly 0 carries none.
  EXPECT_TRUE(ArbBall::sub(ArbBall::exact(53, 1), ArbBall::exact(53, 1)).is_exact());
  ArbBall sq = ArbBall::powi(ArbBall::make(53, 0, 1), 2);
  // powi does not use x^2 >= 0: over [-1, 1] its ball reaches below zero, which is a valid but
  // wider enclosure.
  EXPECT_LT(sq.lower_f64(), 0.0);

  // A negative base with a fractional exponent has no real value; pow reports it as an infinite
  // radius, not as an empty result.
  EXPECT_TRUE(std::isinf(ArbBall::pow(ArbBall::make(53, -1, 0.5), ArbBall::exact(53, 0.5)).rad_f64()));
  // The base is [-1.5, -0.5]; an exact integer exponent keeps negative bases usable and gives
  // [-3.375, -0.125].
  ArbBall cube = ArbBall::pow(ArbBall::make(53, -1, 0.5), ArbBall::exact(53, 3));
  EXPECT_NEAR(cube.lower_f64(), -3.375, 1e-12);
  EXPECT_NEAR(cube.upper_f64(), -0.125, 1e-12);
  // An exact integer exponent over a base holding 0 still encloses x^2 >= 0 and x^-1.
  ArbBall across = ArbBall::pow(ArbBall::make(53, 0, 1), ArbBall::exact(53, 2));
  EXPECT_TRUE(encloses(across, mpq_class(1)) && encloses(across, mpq_class(0)));
  EXPECT_TRUE(std::isinf(ArbBall::pow(ArbBall::make(53, 0, 1), ArbBall::exact(53, -1)).rad_f64()));
  // Positive bases: the corners bound x^y.
  ArbBall xy = ArbBall::pow(ArbBall::make(53, 2, 0.5), ArbBall::make(53, 1, 0.5));
  EXPECT_TRUE(encloses(xy, mpq_class(3, 2)) && encloses(xy, mpq_class(2)));

  // exp of a NaN ball is still an answer, NaN with infinite radius, rather than a refusal.
  auto e = ArbBall::make(53, NAN, 0).exp();
  EXPECT_TRUE(std::isnan(e->mid_f64()));
  EXPECT_TRUE(std::isinf(e->rad_f64()));
}

// Exact complex arithmetic on rational points of the rectangles.
struct QComplex {
  mpq_class re, im;
  QComplex operator*(const QComplex& o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
};

TEST(ComplexBall, EnclosesExactResultsAtRandomPoints) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    ComplexBall a{random_ball(rng, 192, 3.0), random_ball(rng, 192, 3.0)};
    ComplexBall b{random_ball(rng, 192, 3.0), random_ball(rng, 192, 3.0)};
    ComplexBall sum = ComplexBall::add(a, b), prod = ComplexBall::mul(a, b);
    auto rec = ComplexBall::recip(a);
    auto cube = ComplexBall::powi(a, 3), inv2 = ComplexBall::powi(a, -2);
    auto pa = sample_points(a.re, rng), qa = sample_points(a.im, rng);
    auto pb = sample_points(b.re, rng), qb = sample_points(b.im, rng);
    for (size_t i = 0; i < pa.size(); ++i) {
      // Shifting the index for a pairs different positions of its two sides: i = 0 takes the low
      // real end with the high imaginary end, a corner of the rectangle.
      QComplex za{pa[i], qa[(i + 1) % qa.size()]}, zb{pb[i], qb[i]};
      QComplex s{za.re + zb.re, za.im + zb.im}, m = za * zb, c = za * za * za;
      ASSERT_TRUE(encloses(sum.re, s.re) && encloses(sum.im, s.im));
      ASSERT_TRUE(encloses(prod.re, m.re) && encloses(prod.im, m.im));
      ASSERT_TRUE(encloses(cube->re, c.re) && encloses(cube->im, c.im));
      // 1/z = conj(z)/|z|^2, so n2 is the common denominator; at z = 0 there is nothing to
      // compare.
      mpq_class n2 = za.re * za.re + za.im * za.im;
      if (n2 == 0) continue;
      if (rec) {
        ASSERT_TRUE(encloses(rec->re, za.re / n2) && encloses(rec->im, -za.im / n2));
      }
      // 1/z^2 = conj(z^2)/|z|^4, hence the minus sign on the imaginary part.
      QComplex sq = za * za;
      mpq_class n4 = n2 * n2;
      if (inv2) {
        ASSERT_TRUE(encloses(inv2->re, sq.re / n4) && encloses(inv2->im, -sq.im / n4));
      }
    }
  }
}

TEST(ComplexBall, ProductsPowersAndReciprocals) {
  ComplexBall i{ArbBall::small_int(192, 0), ArbBall::small_int(192, 1)};
  ComplexBall ii = ComplexBall::mul(i, i);
  EXPECT_EQ(ii.re.mid_f64(), -1.0);
  // 2^-191 is two charges of 2^-192, as for one product and one subtraction of size 1; terms that
  // are 0 add nothing.
  EXPECT_EQ(mpfr_cmp_ui_2exp(ii.re.rad.get(), 1, -191), 0);
  EXPECT_TRUE(ii.im.is_exact());
  EXPECT_EQ(ii.im.mid_f64(), 0.0);

  ComplexBall zero{ArbBall::small_int(192, 0), ArbBall::small_int(192, 0)};
  auto one = ComplexBall::powi(zero, 0);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->re.is_exact() && one->im.is_exact());
  EXPECT_EQ(one->re.mid_f64(), 1.0);
  EXPECT_FALSE(ComplexBall::powi(zero, -1));
  // Unlike the real powi, the complex one refuses INT64_MIN.
  EXPECT_FALSE(ComplexBall::powi(i, INT64_MIN));

  ComplexBall z{ArbBall::small_int(192, 1), ArbBall::small_int(192, 1)};
  auto r = ComplexBall::recip(z);
  ASSERT_TRUE(r);
  EXPECT_TRUE(encloses(r->re, mpq_class(1, 2)) && encloses(r->im, mpq_class(-1, 2)));
  EXPECT_LT(r->re.rad_f64(), std::ldexp(1.0, -185));
  // (1 + i)^5 = -4 - 4i, (1 + i)^-3 = (-1 - i)/4.
  auto p5 = ComplexBall::powi(z, 5);
  EXPECT_TRUE(encloses(p5->re, mpq_class(-4)) && encloses(p5->im, mpq_class(-4)));
  auto m3 = ComplexBall::powi(z, -3);
  EXPECT_TRUE(encloses(m3->re, mpq_class(-1, 4)) && encloses(m3->im, mpq_class(-1, 4)));
  ComplexBall third = ComplexBall::from_rational(mpq_class(1, 3));
  EXPECT_GT(third.re.rad_f64(), 0.0);
  // 1/3 is not dyadic, so the radius cannot be 0, but it must stay below 2^-192.
  EXPECT_LT(third.re.rad_f64(), std::ldexp(1.0, -192));
  EXPECT_TRUE(third.im.is_exact());
}

}  // namespace
