// The numeric services of the genus-one output: float roots and their split,
// constants recognised from doubles (and refused unless re-checked), the
// numeric callables of the gates, and the sample plans of a certification.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "integrate/algebraic/elliptic/callables.hpp"
#include "integrate/algebraic/elliptic/constants.hpp"
#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "integrate/algebraic/elliptic/samples.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class NumericServices : public qtest::PoolFixture {
 protected:
  std::string text(ExprId e) { return plain_text(p, e); }
  ExprId sqrt_of(int d) { return f("sqrt", n(d)); }
};

TEST_F(NumericServices, FloatRootsAndTheirSplit) {
  EXPECT_FALSE(complex_roots_f64({}));
  EXPECT_TRUE(complex_roots_f64({3.0})->empty());
  // (x − 1)(x + 2)(x² + 2x + 5): two real roots and the pair −1 ± 2i.
  auto roots = complex_roots_f64({-10, 1, 5, 3, 1});
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 4u);
  RootSplit s = split_real_roots(*roots);
  ASSERT_EQ(s.real.size(), 2u);
  std::sort(s.real.begin(), s.real.end());
  EXPECT_NEAR(s.real[0], -2, 1e-12);
  EXPECT_NEAR(s.real[1], 1, 1e-12);
  ASSERT_EQ(s.pairs.size(), 1u);
  EXPECT_NEAR(s.pairs[0].first, -1, 1e-12);
  EXPECT_NEAR(s.pairs[0].second, 2, 1e-12);

  s = split_real_roots({{1, 0}, {2, 3}, {2, -3}, {5, 0.5}});
  EXPECT_EQ(s.real, std::vector<double>{1});
  ASSERT_EQ(s.pairs.size(), 1u);
  EXPECT_EQ(s.pairs[0], (std::pair<double, double>{2, 3}));
  // A root that did not converge is neither real nor half of a pair.
  s = split_real_roots({{kNaN, 0}, {1, kNaN}, {kInf, 0}, {3, 0}});
  EXPECT_EQ(s.real, std::vector<double>{3});
  EXPECT_TRUE(s.pairs.empty());
}

TEST_F(NumericServices, RecognisedConstants) {
  const ExprId two = n(2);
  struct Case {
    double v;
    ExprId expected;
  };
  const std::vector<Case> cases{
      {0.5, p.rational_i32(1, 2)},
      {0.1, p.rational_i32(1, 10)},
      {1.0 / 3.0, p.rational_i32(1, 3)},
      {3.0, n(3)},
      {2147483648.0, n(2147483648LL)},
      {-0.25, p.rational_i32(-1, 4)},
      {std::sqrt(2.0), sqrt_of(2)},
      {std::sqrt(2.0) / 2, p.mul({p.rational_i32(1, 2), sqrt_of(2)})},
      {-3 * std::sqrt(7.0) / 5, p.mul({p.rational_i32(-3, 5), sqrt_of(7)})},
      {std::pow(2.0, 0.25), p.pow(two, p.rational_i32(1, 4))},
      {std::pow(2.0, -0.25), p.pow(two, p.rational_i32(-1, 4))},
      {(1 + std::sqrt(5.0)) / 2, p.add({p.rational_i32(1, 2), p.mul({p.rational_i32(1, 2), sqrt_of(5)})})},
      {std::sqrt(2.0) + std::sqrt(3.0), p.add({sqrt_of(2), sqrt_of(3)})},
      {kNaN, n(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(text(recognize_constant(p, c.v)), text(c.expected)) << c.v;
  // Not recognised: the exact value of the double, a Rational node even when integral.
  const ExprId pi = recognize_constant(p, 3.141592653589793);
  ASSERT_TRUE(std::holds_alternative<node::Rational>(p.node(pi)));
  EXPECT_EQ(std::get<node::Rational>(p.node(pi)).value.inner.get_den(), mpz_class(1) << 48);
  const ExprId big = recognize_constant(p, 1e16);
  ASSERT_TRUE(std::holds_alternative<node::Rational>(p.node(big)));
  EXPECT_EQ(std::get<node::Rational>(p.node(big)).value.inner, mpq_class(mpz_class("10000000000000000")));

  EXPECT_EQ(scaled_by_rational(p, 1, 1, x), x);
  EXPECT_EQ(scaled_by_rational(p, -1, 1, x), p.mul({n(-1), x}));
  EXPECT_EQ(rational_from_i64s(p, 6, -4), p.rational_i32(-3, 2));
  EXPECT_EQ(rational_from_i64s(p, -8, -4), n(2));
}

// A guess enters an answer only when it holds: exactly, or at 128 bits.
TEST_F(NumericServices, RecognitionIsRecheckedBeforeUse) {
  // A root of x² − 2 near √2 holds; the same double read as a root of
  // x² − 2.0000000000000001 (a rational that no double separates from 2) does not.
  auto square_minus = [&](ExprId c_term) {
    return [&, c_term](ExprId c) { return p.add({p.pow(c, n(2)), p.mul({n(-1), c_term})}); };
  };
  auto r = recognize_constant_checked(p, std::sqrt(2.0), square_minus(n(2)));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, sqrt_of(2));
  const ExprId near_two = p.from_rational(mpq_class("20000000000000001/10000000000000000"));
  EXPECT_FALSE(recognize_constant_checked(p, std::sqrt(2.0), square_minus(near_two)));
  // π is guessed as the double's own dyadic value, which 128 bits refute.
  auto minus_pi = [&](ExprId c) { return p.add({c, p.mul({n(-4), f("atan", n(1))})}); };
  EXPECT_FALSE(recognize_constant_checked(p, M_PI, minus_pi));
  auto minus_third = [&](ExprId c) { return p.add({c, p.rational_i32(-1, 3)}); };
  EXPECT_TRUE(recognize_constant_checked(p, 1.0 / 3.0, minus_third));
  auto minus_tenth_plus = [&](ExprId c) {
    return p.add({c, p.mul({n(-1), p.from_rational(mpq_class("1000000000001/10000000000000"))})});
  };
  EXPECT_FALSE(recognize_constant_checked(p, 0.1000000000001, minus_tenth_plus)) << "0.1 is a guess the check must refute";
  for (double bad : {kNaN, kInf, -kInf})
    EXPECT_FALSE(recognize_constant_checked(p, bad, [&](ExprId c) { return c; }));
}

TEST_F(NumericServices, SamplePlansStayWherePIsPositive) {
  const F64Coefficients cubic{0, -1, 0, 1};  // x³ − x: positive on (−1, 0) and (1, ∞)
  SamplePlan plan = build_sample_plan(cubic, SampleDomain{{}, 1, kInf});
  const std::vector<double> fixed{1.1, 1.4, 1.9, 2.6, 3.4, 4.7, 5.3};
  ASSERT_EQ(plan.abscissae.size(), fixed.size() + 9);
  EXPECT_EQ(std::vector<double>(plan.abscissae.begin(), plan.abscissae.begin() + 7), fixed);
  EXPECT_DOUBLE_EQ(plan.abscissae[7], 1.0613);
  EXPECT_DOUBLE_EQ(plan.abscissae.back(), 21.487);
  for (double t : plan.abscissae) EXPECT_TRUE(plan.in_domain(t)) << t;
  for (double t : {0.5, 1.0, kNaN, kInf, -0.5}) EXPECT_FALSE(plan.in_domain(t)) << t;

  const SampleDomain whole{{-1, 0, 1}, -kInf, kInf};
  const auto pieces = break_intervals(whole, 4, 0.3);
  EXPECT_EQ(pieces, (std::vector<std::pair<double, double>>{{-4, -1}, {-1, 0}, {0, 1}, {1, 4}}));
  // Boxes over the pieces where x³ − x > 0, pulled in at the roots, widest first.
  plan = build_sample_plan(cubic, whole);
  ASSERT_GE(plan.boxes.size(), 2u);
  EXPECT_NEAR(plan.boxes[0].first, 1.36, 1e-12);
  EXPECT_NEAR(plan.boxes[0].second, 4, 1e-12);
  EXPECT_NEAR(plan.boxes[1].first, 1.68, 1e-12);
  EXPECT_NEAR(plan.boxes[1].second, 3.68, 1e-12);
  for (size_t i = 0; i + 1 < plan.boxes.size(); ++i)
    EXPECT_GE(plan.boxes[i].second - plan.boxes[i].first, plan.boxes[i + 1].second - plan.boxes[i + 1].first);
  for (auto [lo, hi] : plan.boxes) EXPECT_GT(horner_f64(cubic, (lo + hi) / 2), 0);

  // Non-finite avoid points are dropped before anything is sorted.
  const SampleDomain merged = merge_avoid_points(SampleDomain{{kNaN, 2, -kInf}, -5, 5}, {kNaN, 0.5, 9, 2, -3});
  EXPECT_EQ(merged.avoid, (std::vector<double>{-3, 0.5, 2}));
  plan = build_sample_plan(cubic, SampleDomain{{kNaN, 0.5}, -kInf, kInf});
  for (double t : plan.abscissae) EXPECT_GT(std::fabs(t - 0.5), 1e-6);

  // Fit points avoid the zeros of the weight's denominator as well.
  const auto fit = fit_sample_points({1, 0, 1}, {-1, 1}, SampleDomain{{}, -kInf, kInf});
  EXPECT_FALSE(fit.empty());
  for (double t : fit) EXPECT_GT(std::fabs(t - 1), 0.001);
  EXPECT_TRUE(std::is_sorted(fit.begin(), fit.end()));
  EXPECT_TRUE(fit_sample_points({}, {1}, SampleDomain{{}, -kInf, kInf}).empty());
}

TEST_F(NumericServices, CallablesNeverHandOnANonFiniteValue) {
  const auto higher = higher_kind_target({1, 0, 1}, {0, 1}, {-1, 1});  // x·√(x²+1)/(x − 1)
  EXPECT_NEAR(*higher(2), 2 * std::sqrt(5.0), 1e-12);
  EXPECT_FALSE(higher(1));
  EXPECT_FALSE(higher_kind_target({1e-7}, {1}, {1})(0));  // P at or below 1e-6
  EXPECT_FALSE(higher_kind_target({1e300, 0, 1e300}, {1e300}, {1})(1e10));
  const auto first = first_kind_target({-4, 0, 1}, 3);
  EXPECT_NEAR(*first(3), 3 / std::sqrt(5.0), 1e-12);
  EXPECT_FALSE(first(0));
  EXPECT_FALSE(first(kNaN));
  const auto quotient = polynomial_quotient({0, 1}, {1});
  EXPECT_FALSE(quotient(1e-7));
  EXPECT_DOUBLE_EQ(*quotient(4), 0.25);
  const ExprId lg = f("log", x);
  EXPECT_FALSE(finite_value(lg, x, p)(0));   // −∞
  EXPECT_FALSE(finite_value(lg, x, p)(-1));  // NaN
  EXPECT_NEAR(*finite_value(lg, x, p)(std::exp(1.0)), 1, 1e-15);
  EXPECT_FALSE(positive_or_flagged(lg, x, p, false)(0.5));
  EXPECT_TRUE(positive_or_flagged(lg, x, p, true)(0.5));
  EXPECT_FALSE(positive_or_flagged(lg, x, p, true)(-1));
  const auto magnitude = thresholded_magnitude(x, p.pow(x, n(-1)), x, p);
  EXPECT_FALSE(magnitude(0.0005));
  EXPECT_DOUBLE_EQ(*magnitude(0.5), 2);
  EXPECT_FALSE(thresholded_magnitude(x, p.pow(x, n(-4)), x, p)(0.002));  // 1/t⁴ past 1e6
}

TEST_F(NumericServices, ZeroNumbers) {
  EXPECT_TRUE(is_zero_number(n(0), p));
  EXPECT_TRUE(is_zero_number(p.rational_from_integers(mpz_class(0), mpz_class(5)), p));
  EXPECT_TRUE(is_zero_number(p.float_(53, 0.0), p));
  EXPECT_FALSE(is_zero_number(p.add({n(1), n(-1)}), p));  // not simplified
  // A float below the double range is small, not zero.
  Mpfr value(64);
  mpfr_set_ui_2exp(value.get(), 1, -5000, MPFR_RNDN);
  const ExprId small = p.intern(node::Float{BigFloat(std::move(value), 64)});
  EXPECT_FALSE(is_zero_number(small, p));
}

}  // namespace
