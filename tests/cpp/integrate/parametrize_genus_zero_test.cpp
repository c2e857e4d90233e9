// The genus-zero parametrisation t = R^(1/n) of radicals of linear-over-linear
// radicands, run directly with the driver as its sub-integrator.
#include <gtest/gtest.h>

#include "integrate/algebraic/parametrize/genus_zero.hpp"
#include "integrate/driver/driver.hpp"
#include "parametrize_support.hpp"

using namespace quorvane;

namespace {

class ParametrizeGenusZero : public qtest::StrategyFixture {
 protected:
  StrategyOutcome run(ExprId f) { return run_strategy(integrate_genus0_parametrize, f); }
};

TEST_F(ParametrizeGenusZero, AnswersLinearOverLinearRadicands) {
  const ExprId xp1 = p.add({x, n(1)}), xm1 = p.add({x, n(-1)});
  const ExprId quotient = p.mul({xp1, inv(xm1)});
  const ExprId lin = p.add({p.mul({n(2), x}), n(3)});
  const ExprId a = p.symbol("a", Domain::Real);
  const ExprId cases[] = {
      sq(x),
      p.mul({x, inv(sq(lin))}),                                   // ∫ x/√(2x + 3)
      inv(p.mul({x, sq(xp1)})),                                   // 2/(t² − 1) in t
      sq(quotient),                                               // ∫ √((x + 1)/(x − 1))
      p.pow(quotient, p.rational_i32(1, 3)),                      // index 3
      p.pow(x, p.rational_i32(3, 2)),
      p.mul({a, sq(p.add({n(1), p.mul({n(-1), x})}))}),            // a parameter of either sign
      p.mul({inv(p.add({x, a})), sq(x)}),                         // a parameter in the rational part
      inv(p.add({sq(x), p.pow(x, p.rational_i32(1, 3))})),        // two roots of x: t = x^(1/6)
  };
  for (ExprId f : cases) expect_answer(run(f), f, "algebraic_genus0_parametrize");
}

TEST_F(ParametrizeGenusZero, DeclinesOtherShapes) {
  const ExprId cases[] = {
      sq(p.add({p.pow(x, n(2)), n(1)})),                                  // quadratic radicand
      p.mul({p.pow(x, p.rational_i32(1, 2)), p.pow(p.add({x, n(1)}), p.rational_i32(1, 3))}),  // two radicands
      p.mul({f("exp", x), sq(x)}),                                        // x in another form
      sq(p.mul({p.add({p.mul({n(2), x}), n(2)}), inv(p.add({x, n(1)}))})), // constant quotient
      p.mul({p.pow(x, n(1000000)), sq(x)}),                               // power past the cap
      p.pow(x, p.rational_i32(1, 101)),                                   // root index past the cap
  };
  for (ExprId f : cases) EXPECT_TRUE(std::holds_alternative<Declined>(run(f))) << diagnostic_text(p.node(f));
}

TEST_F(ParametrizeGenusZero, BudgetStopIsNotADecline) { expect_budget_stop(integrate_genus0_parametrize, sq(p.add({x, n(1)}))); }

}  // namespace
