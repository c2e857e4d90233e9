// The power pullback, the generator substitution with its reduction and
// square-root normalisation, and the rationalising substitution of the
// algebraic integrator, run as strategies on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/pullback.hpp"
#include "integrate/driver/driver.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class gensubst : public qtest::PoolFixture {
 protected:
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId root(ExprId b, int32_t num, int32_t den) { return p.pow(b, p.rational_i32(num, den)); }
  ExprId sqrt(ExprId a) { return f("sqrt", a); }
  ExprId plus(ExprId a, int64_t c) { return p.add({a, n(c)}); }

  using Strategy = StrategyOutcome (*)(ExprId, ExprId, IntegrationContext&);
  // A budget stop that unwinds out of a strategy run on its own is the same
  // outcome as the one the driver would return for it.
  StrategyOutcome run(Strategy s, ExprId integrand) {
    IntegrationContext ctx = outermost_context(p);
    try {
      return s(integrand, x, ctx);
    } catch (const BudgetExhausted& stop) {
      return IntegrationError::from_budget(stop.error);
    }
  }

  // d/dx F equals the integrand at every sample point of either sign where
  // the integrand is real; at least `min_points` such points.
  void expect_antiderivative(ExprId F, ExprId integrand, std::initializer_list<double> points, int min_points = 4) {
    auto d = diff(F, x, p);
    ASSERT_TRUE(d);
    const ExprId D = simplify(d->value, p).value;
    int real = 0;
    for (double t : points) {
      auto want = try_eval_f64(integrand, {{x, t}}, p);
      if (!want || !std::isfinite(*want)) continue;
      auto got = try_eval_f64(D, {{x, t}}, p);
      ASSERT_TRUE(got && std::isfinite(*got)) << "F' has no value at " << t << ": " << plain_text(p, F);
      EXPECT_NEAR(*got, *want, 1e-8 * (1 + std::abs(*want))) << "at " << t << ": " << plain_text(p, F);
      ++real;
    }
    EXPECT_GE(real, min_points) << plain_text(p, F);
  }
};

TEST_F(gensubst, PullbackIntegratesPowerForms) {
  const ExprId x2 = pw(x, 2), x3 = pw(x, 3), x4 = pw(x, 4);
  // x·√(x² + 1), x³·√(x⁴ + 1), x²·(x³ + 1)^(1/3), x·(x² + 1)^(−1/3).
  for (ExprId integrand : {p.mul({x, sqrt(plus(x2, 1))}), p.mul({x3, sqrt(plus(x4, 1))}),
                           p.mul({x2, root(plus(x3, 1), 1, 3)}), p.mul({x, root(plus(x2, 1), -1, 3)})}) {
    StrategyOutcome r = run(power_pullback, integrand);
    ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << plain_text(p, integrand);
    const DerivedExpr& d = std::get<DerivedExpr>(r);
    ASSERT_FALSE(d.steps.empty());
    EXPECT_EQ(d.steps.back().rule, "alg_power_pullback");
    EXPECT_EQ(d.steps.back().before, integrand);
    expect_antiderivative(d.value, integrand, {-3.3, -1.7, -0.6, -0.2, 0.3, 0.9, 1.8, 2.9});
  }
}

TEST_F(gensubst, PullbackSplitFindsTheExponent) {
  const ExprId u = p.symbol("$pullback_u$", Domain::Real);
  const ExprId x_sqrt_x4 = p.mul({x, sqrt(plus(pw(x, 4), 1))});
  auto at4 = pullback_split(x_sqrt_x4, x, u, 4, p);
  ASSERT_TRUE(at4);
  EXPECT_EQ(at4->k, 1);  // x·g(x⁴) needs x³, so n = 4 is not taken
  auto at2 = pullback_split(x_sqrt_x4, x, u, 2, p);
  ASSERT_TRUE(at2);
  EXPECT_EQ(at2->k, 1);
  EXPECT_TRUE(is_free_of(at2->g, x, p));
  // The terms of x² + x have different remainders: no split.
  EXPECT_FALSE(pullback_split(p.add({pw(x, 2), x}), x, u, 2, p));
  // A power of u past the cap is refused before anything is integrated.
  const ExprId huge = p.integer(BigInt(mpz_class("1000000000000")));
  EXPECT_FALSE(pullback_split(p.pow(x, huge), x, u, 2, p));
  EXPECT_FALSE(pullback_split(pw(x, 4097), x, u, 2, p));
}

TEST_F(gensubst, PullbackDeclines) {
  const ExprId x2p1 = plus(pw(x, 2), 1);
  const ExprId one_minus_x2 = p.add({n(1), p.mul({n(-1), pw(x, 2)})});
  const ExprId huge = p.integer(BigInt(mpz_class("1000000000000")));
  for (ExprId integrand : {
           sqrt(x),                                        // the radicand carries x for every n
           p.mul({x, pw(x2p1, 3)}),                        // no fractional power
           p.mul({x, f("log", pw(x, 2))}),                 // no fractional power
           p.mul({sqrt(n(2)), x}),                         // the radical is free of x
           p.mul({p.pow(x, huge), root(one_minus_x2, -1, 2)}),  // exponent past every cap
       }) {
    StrategyOutcome r = run(power_pullback, integrand);
    EXPECT_TRUE(std::holds_alternative<Declined>(r)) << plain_text(p, integrand);
  }
  // Integrating in the placeholder itself: a pulled-back integrand is not pulled back again.
  const ExprId u = p.symbol("$pullback_u$", Domain::Real);
  IntegrationContext ctx = outermost_context(p);
  EXPECT_TRUE(std::holds_alternative<Declined>(power_pullback(p.mul({u, sqrt(plus(pw(u, 2), 1))}), u, ctx)));
}

TEST_F(gensubst, PullbackBudgetStopIsNotADecline) {
  push_budget(Budget{.max_steps = 3});
  StrategyOutcome r = run(power_pullback, p.mul({x, sqrt(plus(pw(x, 2), 1))}));
  pop_budget();
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_TRUE(is_budget_failure(std::get<IntegrationError>(r)));
}

}  // namespace
