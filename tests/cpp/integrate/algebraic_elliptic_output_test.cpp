// Legendre's reduction of 1/√P for cubic and quartic P, and the third-kind
// and logarithmic data the poles of a weight add to the genus-one ansatz.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "integrate/algebraic/elliptic/ansatz.hpp"
#include "integrate/algebraic/elliptic/legendre.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class EllipticOutput : public qtest::PoolFixture {
 protected:
  static QPoly poly(std::vector<int> c) {
    QPoly q;
    for (int v : c) q.emplace_back(v);
    return q;
  }
  double value(ExprId e, double t = 0) { return eval_f64_with_registry(e, x, p, t).value_or(NAN); }
};

struct ReductionCase {
  const char* name;
  std::vector<int> coefficients;  // constant term first
  double multiplier, parameter;
  std::optional<double> lo, hi;
  double inside;  // where sin φ is checked against its closed form
  double sin_phi;
};

TEST_F(EllipticOutput, ReductionsOfTheRootConfigurations) {
  const double r2 = std::sqrt(2.0);
  const ReductionCase cases[] = {
      // x³ − x: roots 1, 0, −1; φ = arcsin √(2/(x + 1)).
      {"three real roots", {0, -1, 0, 1}, -r2, 0.5, 1.0, std::nullopt, 3.0, std::sqrt(0.5)},
      // (x − 1)(x² + 1): A = √2; cos φ = (√2 − (x − 1))/(√2 + (x − 1)).
      {"one real root", {-1, 1, -1, 1}, std::pow(2.0, -0.25), (2 - r2) / 4, 1.0, std::nullopt, 2.0,
       std::sqrt(1 - std::pow((r2 - 1) / (r2 + 1), 2))},
      // 1 − x⁴: P > 0 between −1 and 1; at 0, cos φ = (√2 − √2)/(√2 + √2) = 0.
      {"two real roots, negative leading", {1, 0, 0, 0, -1}, 1 / r2, 0.5, -1.0, 1.0, 0.0, 1.0},
      // x⁴ − 1: P > 0 outside; cos φ = 1/x.
      {"two real roots, positive leading", {-1, 0, 0, 0, 1}, 1 / r2, 0.5, 1.0, std::nullopt, 2.0,
       std::sqrt(0.75)},
      // 4x⁴ − 5x² + 1: roots ±1, ±1/2, on (−1/2, 1/2).
      {"four real roots", {1, 0, -5, 0, 4}, 2.0 / 3, 8.0 / 9, -0.5, 0.5, 0.0, std::sqrt(0.75)},
      // (x² + 1)(x² + 4): tan φ = −2/x, from the pole of t at 0 on.
      {"two conjugate pairs", {4, 0, 5, 0, 1}, 0.5, 0.75, 0.0, std::nullopt, 2.0, -std::sqrt(0.5)},
  };
  for (const ReductionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = legendre_reduction(poly(c.coefficients), x, p);
    ASSERT_TRUE(r);
    // The exact constants stand for the doubles, and for the closed forms.
    EXPECT_NEAR(value(r->multiplier), c.multiplier, 1e-14);
    EXPECT_NEAR(value(r->parameter), c.parameter, 1e-14);
    EXPECT_NEAR(r->multiplier_f64, c.multiplier, 1e-12);
    EXPECT_EQ(r->lo.has_value(), c.lo.has_value());
    EXPECT_EQ(r->hi.has_value(), c.hi.has_value());
    if (c.lo) { EXPECT_DOUBLE_EQ(value(r->lo->exact), *c.lo); }
    if (c.hi) { EXPECT_DOUBLE_EQ(value(r->hi->exact), *c.hi); }
    EXPECT_NEAR(std::sin(value(r->amplitude, c.inside)), c.sin_phi, 1e-13);
  }
}

TEST_F(EllipticOutput, ConfigurationsWithoutAnExactReductionDecline) {
  const std::vector<std::vector<int>> declined = {
      {-4, 0, -5, 0, -1},    // −(x² + 1)(x² + 4): negative everywhere
      {1, 1, 0, 1},          // x³ + x + 1: an irrational real root no family recognises
      {0, 0, 1, 1},          // x²(x + 1): repeated root
      {1, 0, 0, 0, 0, 1},    // degree 5
      {1, 0, 1},             // degree 2
  };
  for (const auto& c : declined) EXPECT_FALSE(legendre_reduction(poly(c), x, p)) << c.size();
}

TEST_F(EllipticOutput, PolesOfTheWeight) {
  auto at = [](const std::vector<ExactPoint>& v) {
    std::vector<double> out;
    for (const ExactPoint& e : v) out.push_back(e.at);
    return out;
  };
  EXPECT_EQ(at(real_poles_of_weight(poly({1}), poly({-3, 1}), p)), std::vector<double>{3});
  // x − 3 over (x − 3)(x + 1): the common root is no pole.
  const auto poles = real_poles_of_weight(poly({-3, 1}), poly({-3, -2, 1}), p);
  ASSERT_EQ(poles.size(), 1u);
  EXPECT_NEAR(poles[0].at, -1, 1e-12);
  EXPECT_EQ(plain_text(p, poles[0].exact), "-1");
  EXPECT_TRUE(real_poles_of_weight(poly({1}), poly({1, 0, 1}), p).empty());
}

TEST_F(EllipticOutput, CharacteristicsArePoleDataAwayFromTheRootsOfP) {
  // x³ − x: sin²φ = 2/(x + 1).
  const auto r = legendre_reduction(poly({0, -1, 0, 1}), x, p);
  ASSERT_TRUE(r);
  // 1/((x − 2)(x³ − x)): poles 2, 1, 0, −1; only 2 is off the roots of P.
  const auto poles = real_poles_of_weight(poly({1}), poly({0, 2, -1, -2, 1}), p);
  EXPECT_EQ(poles.size(), 4u);
  const auto chars = third_kind_characteristics(poles, {1, 0, -1}, r->amplitude, x, p);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_NEAR(chars[0].pole.at, 2, 1e-12);
  EXPECT_EQ(plain_text(p, chars[0].exact), "3/2");
  // A pole at 1 sits on a root of P; sin²φ(1) = 1 would also give n = 1.
  const std::vector<ExactPoint> at_one = {{1.0, n(1)}};
  EXPECT_TRUE(third_kind_characteristics(at_one, {1, 0, -1}, r->amplitude, x, p).empty());
  EXPECT_TRUE(third_kind_characteristics(at_one, {}, r->amplitude, x, p).empty());
  // sin²φ is monotone on x > 1 and undefined below: no partner.
  EXPECT_TRUE(partner_points(chars, r->amplitude, x, p).empty());
}

TEST_F(EllipticOutput, PartnerPointsAndTheirLogarithms) {
  // x⁴ − 1: cos φ = 1/x, so sin²φ is even and the partner of 2 is −2.
  const auto r = legendre_reduction(poly({-1, 0, 0, 0, 1}), x, p);
  ASSERT_TRUE(r);
  const std::vector<ExactPoint> pole = {{2.0, n(2)}};
  const auto chars = third_kind_characteristics(pole, {1, -1}, r->amplitude, x, p);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_NEAR(chars[0].n, 4.0 / 3, 1e-12);
  const auto partners = partner_points(chars, r->amplitude, x, p);
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(plain_text(p, partners[0].exact), "-2");
  const ExprId minus_one = n(-1);
  const ExprId x4 = p.pow(x, n(4));
  const ExprId s = f("sqrt", p.add({x4, minus_one}));
  const auto logs = log_terms_at_point(s, x, p, partners[0]);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NEAR(value(logs[0], 3.0), std::log(5.0), 1e-13);
  EXPECT_NEAR(value(logs[1], 3.0), std::log(std::sqrt(80.0) + std::sqrt(15.0)), 1e-13);
  // Where √P(p) is not a positive number only log(x − p) is offered.
  EXPECT_EQ(log_terms_at_point(s, x, p, ExactPoint{0.0, n(0)}).size(), 1u);
}

TEST_F(EllipticOutput, AnAnswerForAnIntervalIsCheckedThereOnly) {
  // −√2·F(arcsin √(2/(x + 1)) | 1/2) is ∫ dx/√(x³ − x) for x > 1; on (−1, 0), where 1/√(x³ − x) is real
  // too, its derivative is the negative.
  const auto r = legendre_reduction(poly({0, -1, 0, 1}), x, p);
  ASSERT_TRUE(r);
  const ExprId ef = p.func("EllipticF", {r->amplitude, r->parameter});
  const ExprId answer = p.mul({r->multiplier, ef});
  const ExprId wrong = p.mul({n(-1), answer});
  const ExprId x3 = p.pow(x, n(3));
  const ExprId minus_x = p.mul({n(-1), x});
  const ExprId cubic = p.add({x3, minus_x});
  const ExprId integrand = p.pow(f("sqrt", cubic), n(-1));
  const ExprId x_minus_one = p.add({x, n(-1)});
  const std::vector<RewriteStep> on_interval = {
      RewriteStep{"genus1_elliptic_firstkind_output", integrand, answer, {SideCondition::positive(x_minus_one)}}};
  EXPECT_EQ(verify_antiderivative(answer, integrand, x, p), Verdict::Rejected);
  EXPECT_EQ(verify_antiderivative(answer, integrand, x, p, on_interval), Verdict::Numeric);
  EXPECT_EQ(verify_antiderivative(wrong, integrand, x, p, on_interval), Verdict::Rejected);
  // A short interval that the fixed samples miss is sampled inside.
  const ExprId two_minus_x = p.add({n(2), minus_x});
  std::vector<RewriteStep> short_interval = on_interval;
  short_interval[0].side_conditions.push_back(SideCondition::positive(two_minus_x));
  const ExprId x_minus_1_1 = p.add({x, p.rational_i32(-11, 10)});
  short_interval[0].side_conditions[0] = SideCondition::positive(x_minus_1_1);
  EXPECT_EQ(verify_antiderivative(answer, integrand, x, p, short_interval), Verdict::Numeric);
  EXPECT_EQ(verify_antiderivative(wrong, integrand, x, p, short_interval), Verdict::Rejected);
}

}  // namespace
