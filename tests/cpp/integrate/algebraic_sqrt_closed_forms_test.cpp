// Closed forms of ∫ B·√P for linear and quadratic radicands: every answer is
// real and differentiates back to B·√P at every sample where P > 0, on both
// sides of 0 and on both components of P > 0, whatever the signs of the
// leading coefficient and of the discriminant.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrate/algebraic/sqrt/linear.hpp"
#include "integrate/algebraic/sqrt/quadratic.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

// Runs the integrators for B·√P with P linear or quadratic in x, and checks what they return
// without comparing it to a fixed formula. The fixture builds P and B from integer coefficient
// lists. Each answer then goes to expect_antiderivative, which compares its numeric slope with the
// integrand along a grid. The other tests pin the rule name and the `before` expression of the one
// recorded step, or the message of a refusal.
class SqrtClosedForms : public qtest::PoolFixture {
 protected:
  // Zero coefficients are dropped and a lone term is returned bare, so {0, -4} becomes the product
  // -4·x and not a one-term sum. The list needs at least one nonzero entry.
  ExprId poly(std::vector<int64_t> c) {  // constant term first
    std::vector<ExprId> terms;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i] == 0) continue;
      terms.push_back(i == 0 ? n(c[i]) : p.mul({n(c[i]), i == 1 ? x : p.pow(x, n(int64_t(i)))}));
    }
    return terms.size() == 1 ? terms[0] : p.add(terms);
  }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }

  // F' = B·√P by central differences at every grid point where P is safely
  // positive; F must be real and finite there.
  void expect_antiderivative(ExprId F, ExprId B, ExprId P) {
    const ExprId f = p.mul({B, f_sqrt(P)});
    int checked = 0;
    // The grid straddles 0 without hitting it: its nearest points are about -0.148 and 0.025.
    for (double t = -6.03; t < 6; t += 0.173) {
      auto pv = eval_f64_with_registry(P, x, p, t);
      ASSERT_TRUE(pv);
      // Near a root of P the slope of √P blows up, and a weight such as 1/P makes it worse, so the
      // difference quotient would be too coarse there.
      if (*pv < 1e-2 || !std::isfinite(*pv)) continue;
      const double h = 1e-6 * (1 + std::fabs(t));
      auto a = eval_f64_with_registry(F, x, p, t + h), b = eval_f64_with_registry(F, x, p, t - h);
      auto ft = eval_f64_with_registry(f, x, p, t);
      ASSERT_TRUE(ft && std::isfinite(*ft));
      // Away from a root the neighbours are in the domain too.
      auto pa = eval_f64_with_registry(P, x, p, t + h), pb = eval_f64_with_registry(P, x, p, t - h);
      // F may stop being real between t - h and t + h, so its values are asserted only once both
      // neighbours are known to have P > 0.
      if (*pa <= 0 || *pb <= 0) continue;
      ASSERT_TRUE(a && b && std::isfinite(*a) && std::isfinite(*b)) << plain_text(p, F) << " at " << t;
      // The tolerance is absolute for small integrands and relative for large ones.
      EXPECT_NEAR((*a - *b) / (2 * h), *ft, 1e-5 * (1 + std::fabs(*ft))) << plain_text(p, F) << " at " << t;
      ++checked;
    }
    // Keeps a run that skipped nearly every point from passing. The narrowest quadratic case, 3 +
    // x - 2x² on (-1, 3/2), still gives 14 points.
    EXPECT_GT(checked, 3);
  }
  ExprId f_sqrt(ExprId P) { return p.func("sqrt", {P}); }
};

TEST_F(SqrtClosedForms, QuadraticRadicandsOfEverySign) {
  const std::vector<std::vector<int64_t>> radicands{
      {1, 0, 1},    // a > 0, no real root
      {2, -3, 1},   // a > 0, two roots: both outer components
      {1, -2, 1},   // a perfect square: both sides of its root
      {4, 0, -1},   // a < 0: between the roots
      {1, 3, 2},    // a > 0, roots −1 and −1/2
      {3, 1, -2},   // a < 0, roots −1 and 3/2
      {-5, 0, 1},   // a > 0, roots ±√5
  };
  for (const auto& c : radicands) {
    const ExprId P = poly(c), s = f_sqrt(P);
    // The last weight, 2·(1 + x), is linear but arrives as an unexpanded product, so the
    // integrator can't rely on B being a plain sum.
    const std::vector<ExprId> weights{n(5), poly({2, 3}), poly({0, -4}), pw(P, -1), p.mul({n(7), pw(P, -1)}),
                                      pw(P, 0), pw(P, 1), p.mul({n(-3), pw(P, 1)}), p.mul({n(2), poly({1, 1})})};
    for (ExprId B : weights) {
      std::vector<RewriteStep> steps;
      auto F = integrate_sqrt_quadratic(B, P, s, x, p, steps);
      ASSERT_TRUE(F) << plain_text(p, B) << " with " << plain_text(p, P) << ": " << F.error().message();
      EXPECT_EQ(steps.size(), 1u);
      expect_antiderivative(*F, B, P);
    }
  }
}

TEST_F(SqrtClosedForms, QuadraticSteps) {
  const ExprId P = poly({1, 0, 1}), s = f_sqrt(P);
  struct Case {
    ExprId b;
    std::string rule;
    ExprId before;
  };
  // y counts as a constant because only x is integrated over. For weights that are a power of P,
  // with or without a factor, `before` is P itself and not B.
  const std::vector<Case> cases{{n(5), "alg_const_sqrt_quad", n(5)},
                                {y, "alg_const_sqrt_quad", y},
                                {poly({2, 3}), "alg_linear_sqrt_quad", poly({2, 3})},
                                {pw(P, -1), "alg_j0_quad", P},
                                {p.mul({n(7), pw(P, -1)}), "alg_j0_quad", P},
                                {pw(P, 1), "alg_p_3_2_quad", P}};
  for (const auto& c : cases) {
    std::vector<RewriteStep> steps;
    ASSERT_TRUE(integrate_sqrt_quadratic(c.b, P, s, x, p, steps));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rule, c.rule);
    EXPECT_EQ(steps[0].before, c.before);
  }
}

TEST_F(SqrtClosedForms, QuadraticRefusals) {
  const ExprId P = poly({1, 3, 2});
  const ExprId huge = p.pow(x, p.integer(BigInt(mpz_class("1000000000000"))));
  struct Case {
    ExprId b, radicand;
    std::string message;
  };
  // The last two radicands are -1 - x², with negative discriminant, and -(x - 1)², which reaches 0
  // at x = 1 but never exceeds it.
  const std::vector<Case> cases{
      {p.mul({p.rational_i32(1, 2), x}), P, "B = (x * 1/2) not handled"},
      {pw(x, 2), P, "not handled"},
      {pw(P, 2), P, "not handled"},
      {huge, P, "not handled"},  // refused before anything is expanded
      {n(1), p.add({p.mul({p.rational_i32(1, 2), pw(x, 2)}), n(1)}), "quadratic radicand extraction failed"},
      {n(1), poly({-1, 0, -1}), "positive nowhere"},
      {n(1), poly({-1, 2, -1}), "positive nowhere"},
  };
  for (const auto& c : cases) {
    std::vector<RewriteStep> steps;
    auto F = integrate_sqrt_quadratic(c.b, c.radicand, f_sqrt(c.radicand), x, p, steps);
    ASSERT_FALSE(F) << plain_text(p, c.b);
    // NotImplemented is no claim that an antiderivative is missing: x²·√P has a closed form and is
    // refused all the same.
    EXPECT_EQ(F.error().kind, IntegrationError::Kind::NotImplemented);
    EXPECT_NE(F.error().text.find(c.message), std::string::npos) << F.error().text;
    // A refusal must not leave a step behind for an integral that was not solved.
    EXPECT_TRUE(steps.empty());
  }
}

TEST_F(SqrtClosedForms, LinearRadicandsOfBothSigns) {
  // The domains are x > 0, x > -1/2, x < 2/3 and x > -5, so the third is bounded from above.
  for (const auto& c : std::vector<std::vector<int64_t>>{{0, 1}, {1, 2}, {2, -3}, {5, 1}}) {
    const ExprId P = poly(c), g = f_sqrt(P);
    // Negative powers of P need no logarithm: P^k·√P integrates through division by k + 3/2, which
    // is nonzero for every integer k.
    const std::vector<ExprId> weights{n(1), x, poly({-1, 0, 3}), poly({4, -1, 0, 2}), pw(P, -1),
                                      p.mul({n(3), pw(P, 2)}), pw(P, -3), p.mul({n(-2), pw(P, -2)}),
                                      p.mul({poly({1, 2}), poly({3, 1})})};
    for (ExprId B : weights) {
      std::vector<RewriteStep> steps;
      auto F = integrate_sqrt_linear(B, P, g, x, p, steps);
      ASSERT_TRUE(F) << plain_text(p, B) << " with " << plain_text(p, P) << ": " << F.error().message();
      EXPECT_EQ(steps.size(), 1u);
      expect_antiderivative(*F, B, P);
    }
  }
}

TEST_F(SqrtClosedForms, LinearStepsAndRefusals) {
  const ExprId P = poly({1, 1}), g = f_sqrt(P);
  // The shape of B picks the rule: 3·P² is a polynomial in x, yet it is expected under the
  // rational rule. Here `before` is B in every case, unlike the quadratic steps.
  for (auto [b, rule] : std::vector<std::pair<ExprId, std::string>>{{x, "alg_poly_linear"},
                                                                    {pw(P, -1), "alg_p_power_linear"},
                                                                    {p.mul({n(3), pw(P, 2)}), "alg_rational_linear"},
                                                                    {y, "alg_rational_linear"}}) {
    std::vector<RewriteStep> steps;
    ASSERT_TRUE(integrate_sqrt_linear(b, P, g, x, p, steps));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rule, rule);
    EXPECT_EQ(steps[0].before, b);
  }
  const ExprId huge = p.pow(x, p.integer(BigInt(mpz_class("1000000000000"))));
  // 1/x has its pole at 0, not at the root -1 of P, so it is no power of P, and its integral has a
  // logarithmic part.
  for (auto [b, radicand, message] : std::vector<std::tuple<ExprId, ExprId, std::string>>{
           {pw(x, -1), P, "with P linear: B = "},
           {huge, P, "not handled"},  // the degree is capped before anything is expanded
           {n(1), p.add({p.mul({p.rational_i32(1, 2), x}), n(1)}), "linear radicand extraction failed"}}) {
    std::vector<RewriteStep> steps;
    auto F = integrate_sqrt_linear(b, radicand, f_sqrt(radicand), x, p, steps);
    ASSERT_FALSE(F);
    EXPECT_NE(F.error().text.find(message), std::string::npos) << F.error().text;
  }
}

}  // namespace
