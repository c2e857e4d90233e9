// The arcsine substitution for square roots of quadratics with negative
// leading coefficient and two real roots.
#include <gtest/gtest.h>

#include "integrate/algebraic/parametrize/arcsine.hpp"
#include "parametrize_support.hpp"

using namespace quorvane;

namespace {

class ParametrizeArcsine : public qtest::StrategyFixture {
 protected:
  ExprId quad(int64_t c2, int64_t c1, int64_t c0) {
    return p.add({p.mul({n(c2), p.pow(x, n(2))}), p.mul({n(c1), x}), n(c0)});
  }
  StrategyOutcome run(ExprId f) { return run_strategy(integrate_arcsin_quadratic, f); }
  ExprId a = p.symbol("a", Domain::Real);
};

TEST_F(ParametrizeArcsine, OddPowersOfTheRootTimesPolynomials) {
  const ExprId cases[] = {
      inv(sq(quad(-1, 0, 1))),
      sq(quad(-1, 0, 1)),
      p.mul({x, inv(sq(quad(-1, 2, 0)))}),                     // w = x − 1
      p.pow(quad(-1, 0, 1), p.rational_i32(3, 2)),             // moments up to w⁴
      p.mul({p.add({x, n(2)}), sq(quad(-1, 0, 5))}),
      p.mul({p.pow(x, n(2)), sq(quad(-3, 1, 2))}),             // a = 3 is no square
      p.mul({a, inv(sq(quad(-1, 0, 4)))}),                     // a parameter of either sign
      p.pow(p.mul({quad(-1, 0, 4), p.rational_i32(1, 3)}), p.rational_i32(-1, 2)),  // a constant denominator
  };
  for (ExprId f : cases) expect_answer(run(f), f, "algebraic_arcsin_quadratic");
}

TEST_F(ParametrizeArcsine, Declines) {
  const ExprId cases[] = {
      inv(sq(quad(1, 0, -1))),                              // positive leading coefficient
      inv(sq(quad(-1, 0, -1))),                             // no real root
      inv(sq(quad(-1, 2, -1))),                             // a double root
      inv(p.mul({x, sq(quad(-1, 0, 1))})),                  // w⁻¹ is no polynomial
      p.add({x, sq(quad(-1, 0, 1))}),                       // the root in an even power after clearing
      p.mul({sq(p.add({n(1), p.mul({n(-1), x})})), sq(p.add({n(1), x}))}),  // two radicals
      p.mul({p.pow(x, n(1000000000000)), inv(sq(quad(-1, 0, 1)))}),  // a moment past the cap
  };
  for (ExprId f : cases) EXPECT_TRUE(std::holds_alternative<Declined>(run(f))) << plain_text(p, f);
}

TEST_F(ParametrizeArcsine, BudgetStopIsNotADecline) { expect_budget_stop(integrate_arcsin_quadratic, sq(quad(-1, 0, 1))); }

}  // namespace
