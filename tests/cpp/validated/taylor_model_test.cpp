/*
 * Runs small validated models, whose exact answers can be worked out by hand, through products,
 * powers, elementary rules, box checks, quadrature and bisection. A model is mostly built from a
 * centre and a half-width, put through one operation and compared by containment, since its
 * coefficients and remainder are balls and not numbers. Refusals are matched by exact text. The
 * last test checks a table of Bernoulli numbers as exact rationals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "validated/bounds/box.hpp"
#include "validated/bounds/quadrature.hpp"
#include "validated/taylor/taylor_eval.hpp"
#include "validated/taylor/tm_elementary.hpp"

using namespace quorvane;

namespace {

// At the default 53 bits a double is stored without rounding. The tests pass get() of a temporary,
// which lives until the end of the full expression and so covers the call.
Mpfr f(double v, mpfr_prec_t p = 53) {
  Mpfr m(p);
  mpfr_set_d(m.get(), v, MPFR_RNDN);
  return m;
}

bool holds(const ArbBall& b, double v) { return b.contains_f64(v); }
double mid(const ArbBall& b) { return b.mid_f64(); }

// A missing exponent makes at() throw, so a coefficient that was dropped cannot pass as zero.
const ArbBall& coeff(const TaylorModel& m, Exponents k) { return m.coeffs.at(k); }

TEST(TaylorModel, ProductTruncationSendsDroppedTermsToTheRemainder) {
  // One variable, order 1: t·t goes to the remainder as a ball around 1/2.
  TaylorModel t = TaylorModel::variable(0, f(0).get(), f(1).get(), 1, 1, 128);
  TaylorModel sq = TaylorModel::mul(t, t);
  // With t in [-1, 1] the square lies in [0, 1], whose midpoint is 0.5; a symmetric ball would
  // have midpoint 0 and fail here.
  EXPECT_NEAR(mid(sq.remainder), 0.5, 1e-12);
  EXPECT_TRUE(holds(sq.remainder, 0.0) && holds(sq.remainder, 1.0));
  // Two variables: (2, 0) has a zero entry, so the dropped term is symmetric.
  TaylorModel t1 = TaylorModel::variable(0, f(0).get(), f(1).get(), 2, 1, 128);
  TaylorModel sq2 = TaylorModel::mul(t1, t1);
  // Midpoint 0 shows the wider ball [-1, 1] was used; it still encloses the true range [0, 1].
  EXPECT_NEAR(mid(sq2.remainder), 0.0, 1e-12);
  EXPECT_TRUE(holds(sq2.remainder, -1.0) && holds(sq2.remainder, 1.0));
  // range_bound reads t1² as [0, 1].
  TaylorModel only = TaylorModel::zero(2, 2, 128);
  only.coeffs.emplace(Exponents{2, 0}, ArbBall::exact(128, 1.0));
  EXPECT_NEAR(mid(only.range_bound()), 0.5, 1e-12);
}

TEST(TaylorModel, PowersComposeAndFiniteness) {
  // This is 2 + t at order 4, so the cube below, of degree 3, loses no term to truncation.
  TaylorModel x = TaylorModel::variable(0, f(2).get(), f(1).get(), 1, 4, 128);
  TaylorModel one = TaylorModel::powi(x, 0);
  EXPECT_EQ(one.coeffs.size(), 1u);
  EXPECT_TRUE(one.remainder.is_exact());
  TaylorModel cube = TaylorModel::powi(x, 3);
  // (2 + t)^3 = 8 + 12t + 6t² + t³.
  EXPECT_TRUE(holds(coeff(cube, {0}), 8) && holds(coeff(cube, {1}), 12) && holds(coeff(cube, {3}), 1));
  TaylorModel bad = x;
  mpfr_set_nan(bad.coeffs.begin()->second.mid.get());
  auto r = bad.check_finite("ctx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "enclosure is not finite: ctx");
  Mpfr radius = f(0.25);
  TaylorModel h = TaylorModel::variable(0, f(0).get(), f(1).get(), 1, 0, 128);
  // The series has the single term 3, so the radius 0.25 given for its tail has to reach the
  // remainder with both signs.
  TaylorModel c = TaylorModel::compose_series(h, {ArbBall::exact(128, 3.0)}, radius.get());
  EXPECT_TRUE(holds(c.remainder, 0.25) && holds(c.remainder, -0.25));
}

TEST(TaylorModel, ElementaryRulesCoefficientsAndRefusals) {
  // Writes the variable over [lo, hi] as c + h·t with t in [-1, 1]: [1, 3] gives c = 2 and h = 1.
  auto model = [](double lo, double hi, uint64_t order = 6) {
    const double c = (lo + hi) / 2, h = (hi - lo) / 2;
    return TaylorModel::variable(0, f(c).get(), f(h).get(), 1, order, 128);
  };
  // log on [1, 3]: a1 = 1/2·h, a2 = -1/8·h² in the normalised variable (h = 1).
  auto l = tm_log(model(1, 3));
  ASSERT_TRUE(l);
  EXPECT_TRUE(holds(coeff(*l, {1}), 0.5) && holds(coeff(*l, {2}), -0.125));
  auto r = tm_reciprocal(model(1, 3));
  ASSERT_TRUE(r);
  // Around the midpoint 2, 1 / (2 + t) = 1/2 - t/4 + t²/8 - ...
  EXPECT_TRUE(holds(coeff(*r, {0}), 0.5) && holds(coeff(*r, {1}), -0.25) && holds(coeff(*r, {2}), 0.125));
  struct Refusal {
    TmResult (*rule)(const TaylorModel&);
    double lo, hi;
    const char* message;
  };
  // The boxes for log and sqrt merely touch 0 at their lower end, which must already be refused;
  // the one for the reciprocal has 0 inside.
  const Refusal refusals[] = {
      {tm_log, 0, 1, "domain violation on the box: log of an argument whose enclosure reaches 0 or below"},
      {tm_reciprocal, -1, 1, "domain violation on the box: reciprocal of an enclosure containing zero"},
      {tm_sqrt, 0, 4,
       "domain violation on the box: sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"},
  };
  for (const auto& c : refusals) {
    auto res = c.rule(model(c.lo, c.hi));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message(), c.message);
  }
}

TEST(TaylorModel, CheckBoxRefusesInOrderAndCapsTheTermCount) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    std::vector<BoxInterval> box;
    uint64_t order;
    const char* text;
  };
  auto iv = [&](double lo, double hi) { return BoxInterval{x, f(lo), f(hi)}; };
  // The first row breaks two rules, an empty box and order 0, and so fixes that the box is looked
  // at first. The count in the last row is the number of monomials of degree at most 24 in 13
  // variables, C(37, 13) = 3562467300.
  const Case cases[] = {
      {{}, 0, "the box must constrain at least one variable"},
      {{iv(0, 1)}, 25, "Taylor order must be in 1..=24"},
      {{iv(0, INFINITY)}, 3, "box endpoints must be finite (improper domains are not supported)"},
      {{iv(1, 0)}, 3, "box interval has lo > hi"},
      {std::vector<BoxInterval>(13, iv(0, 1)), 24,
       "a Taylor model of order 24 in 13 variables would hold 3562467300 terms; at most 20000 are allowed"},
  };
  for (const auto& c : cases) {
    auto r = check_box(pool, c.box, c.order, 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(r.error().code(), "E-VALIDATED-005");
  }
}

TEST(TaylorModel, QuadratureAndCollarHelpers) {
  TaylorModel m = TaylorModel::zero(1, 4, 128);
  // The integral of 1 + t + t² over [-1, 1] is 2 + 0 + 2/3 = 8/3.
  for (uint32_t e = 0; e <= 2; ++e) m.coeffs.emplace(Exponents{e}, ArbBall::exact(128, 1.0));
  auto i = integrate_normalized_1d(m);
  ASSERT_TRUE(i);
  const mpq_class eight_thirds(8, 3);
  // 8/3 has no finite binary form, so both ends are compared with the exact rational instead of a
  // rounded double.
  EXPECT_LE(mpfr_cmp_q(i->lo().get(), eight_thirds.get_mpq_t()), 0);
  EXPECT_GE(mpfr_cmp_q(i->hi().get(), eight_thirds.get_mpq_t()), 0);
  EXPECT_FALSE(integrate_normalized_1d(TaylorModel::zero(2, 4, 128)));

  auto exp_with = [](double value) {
    return EndpointExpansion{0,
                             ArbBall::exact(128, value),
                             {ArbBall::exact(128, 1.0), ArbBall::exact(128, 0.0), ArbBall::exact(128, 0.0)},
                             ArbBall::exact(128, 0.0),
                             4,
                             f(4)};
  };
  CollarSign pos = sign_on_endpoint_collar(exp_with(1), 128);
  EXPECT_EQ(pos.sign, CollarSignKind::Positive);
  EXPECT_EQ(mpfr_get_d(pos.width.get(), MPFR_RNDN), 0.5);
  EXPECT_EQ(sign_on_endpoint_collar(exp_with(-1), 128).sign, CollarSignKind::Negative);
  EndpointExpansion undecided = exp_with(0);
  // This lead does not exclude 0, so the sign must stay undecided.
  undecided.lead = ArbBall::make(128, 0, 1);
  EXPECT_EQ(sign_on_endpoint_collar(undecided, 128).sign, CollarSignKind::Undecided);
}

TEST(TaylorModel, BisectionCutsTheFirstWidestAxis) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  auto [lo, hi] = bisect_box({BoxInterval{x, f(0), f(1)}, BoxInterval{y, f(0), f(2)}}, 64);
  EXPECT_EQ(mpfr_get_d(lo[1].hi.get(), MPFR_RNDN), 1.0);
  EXPECT_EQ(mpfr_get_d(hi[1].lo.get(), MPFR_RNDN), 1.0);
  // Equal widths are a tie, which goes to the lower index: x is cut at 0.5.
  auto [a, b] = bisect_box({BoxInterval{x, f(0), f(1)}, BoxInterval{y, f(0), f(1)}}, 64);
  EXPECT_EQ(mpfr_get_d(a[0].hi.get(), MPFR_RNDN), 0.5);
  // At 2 bits a binary64 end never moves.
  EXPECT_EQ(mpfr_get_d(exact_endpoint(0.1, 2).get(), MPFR_RNDN), 0.1);
}

}  // namespace

#include "validated/taylor/bernoulli.hpp"

namespace {

TEST(BernoulliTable, ComputedEntries) {
  const auto& b = quorvane::bernoulli_table();
  ASSERT_EQ(b.size(), 97u);
  EXPECT_EQ(b[1], mpq_class(-1, 2));
  EXPECT_EQ(b[2], mpq_class(1, 6));
  EXPECT_EQ(b[4], mpq_class(-1, 30));
  EXPECT_EQ(b[12], mpq_class(-691, 2730));
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[95], 0);
  EXPECT_GT(b[94], 0);
  EXPECT_LT(b[96], 0);
  // By the von Staudt-Clausen theorem the denominator is the product of the primes p for which p -
  // 1 divides 96: 2·3·5·7·13·17·97 = 4501770.
  EXPECT_EQ(b[96].get_den(), 4501770);
  // The numerator of B_96 has 81 digits.
  EXPECT_EQ(mpz_class(abs(b[96].get_num())).get_str().size(), 81u);
  // Even entries alternate in sign from B_2 on; B_0 and B_2 are both positive, so the loop cannot
  // start at 0.
  for (size_t m = 2; m + 2 < b.size(); m += 2) EXPECT_NE(sgn(b[m]), sgn(b[m + 2])) << m;
}

}  // namespace
