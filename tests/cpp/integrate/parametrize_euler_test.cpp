// Euler's substitutions for one square root of a quadratic, run directly with
// the driver as their sub-integrator: which radicands each takes, and that
// every answer differentiates back to the integrand on both sides of 0.
#include <gtest/gtest.h>

#include "integrate/algebraic/mod.hpp"
#include "integrate/algebraic/parametrize/euler.hpp"
#include "parametrize_support.hpp"

using namespace quorvane;

namespace {

class ParametrizeEuler : public qtest::StrategyFixture {
 protected:
  // c2·x² + c1·x + c0
  ExprId quad(int64_t c2, int64_t c1, int64_t c0) {
    return p.add({p.mul({n(c2), p.pow(x, n(2))}), p.mul({n(c1), x}), n(c0)});
  }
  ExprId a = p.symbol("a", Domain::Real);
};

TEST_F(ParametrizeEuler, SquareLeadingOrConstantCoefficient) {
  const ExprId cases[] = {
      inv(sq(quad(1, 0, 1))),                                   // case A, s = 1
      sq(quad(1, 0, 1)),
      inv(p.mul({x, sq(quad(1, 0, -1))})),                      // ∫ dx/(x·√(x² − 1)), both branches
      inv(p.mul({p.add({x, n(1)}), sq(quad(1, 1, 1))})),        // ∫ dx/((x + 1)·√(x² + x + 1))
      p.mul({x, inv(sq(quad(1, 1, 1)))}),
      inv(sq(quad(-1, 0, 4))),                                  // case C, r = 2
      inv(sq(quad(-3, 1, 0))),                                  // case C, r = 0
      p.mul({a, sq(quad(1, 0, 1))}),                            // a parameter of either sign
      sq(p.mul({quad(1, 0, 1), p.rational_i32(1, 4)})),         // a constant denominator
  };
  for (ExprId f : cases) expect_answer(run_strategy(integrate_genus0_euler, f), f, "algebraic_genus0_euler");
}

TEST_F(ParametrizeEuler, GeneralSubstitutionForAnyPositiveLeadingCoefficient) {
  const ExprId cases[] = {
      inv(sq(quad(2, 0, 3))),
      sq(quad(2, 0, 3)),
      p.mul({x, inv(sq(quad(3, 1, -2)))}),
      inv(p.mul({x, sq(quad(2, 0, -1))})),
  };
  for (ExprId f : cases)
    expect_answer(run_strategy(integrate_genus0_euler_general, f), f, "algebraic_genus0_euler_general");
}

TEST_F(ParametrizeEuler, ThroughAConicPoint) {
  const ExprId cases[] = {
      inv(sq(quad(-1, 0, 2))),   // no square coefficient: the point (−1, 1)
      inv(sq(quad(-1, 1, 2))),   // square discriminant: the root −1
      sq(quad(-2, 0, 3)),        // (1, 1)
      p.mul({x, sq(quad(-1, 0, 2))}),
  };
  for (ExprId f : cases)
    expect_answer(run_strategy(integrate_genus0_euler_conic_point, f), f, "algebraic_genus0_euler_conic_point");
}

TEST_F(ParametrizeEuler, Declines) {
  struct Case {
    AlgebraicStrategy s;
    ExprId f;
  };
  const Case cases[] = {
      {integrate_genus0_euler, inv(sq(quad(-1, 0, 2)))},                                 // neither a nor c a square
      {integrate_genus0_euler, p.mul({sq(quad(1, 0, 1)), sq(p.add({x, n(1)}))})},       // two roots
      {integrate_genus0_euler, p.pow(quad(1, 0, 1), p.rational_i32(1, 3))},             // not a square root
      {integrate_genus0_euler, sq(p.add({x, n(1)}))},                                   // linear radicand
      {integrate_genus0_euler, p.mul({f("sin", x), sq(quad(1, 0, 1))})},                // x in another form
      {integrate_genus0_euler, p.mul({p.pow(x, n(1000000000)), inv(sq(quad(-1, 0, 1)))})},  // power past the cap
      {integrate_genus0_euler_general, inv(sq(quad(-1, 0, 4)))},                        // a ≤ 0
      {integrate_genus0_euler_conic_point, inv(sq(quad(-1, 0, -1)))},                  // no real point
      {integrate_genus0_euler_conic_point, inv(sq(quad(-1, 2, -1)))},                   // a square times a constant
  };
  for (const Case& c : cases)
    EXPECT_TRUE(std::holds_alternative<Declined>(run_strategy(c.s, c.f))) << plain_text(p, c.f);
}

TEST_F(ParametrizeEuler, BudgetStopIsNotADecline) {
  for (auto s : {integrate_genus0_euler, integrate_genus0_euler_general, integrate_genus0_euler_conic_point})
    expect_budget_stop(s, inv(sq(quad(1, 0, 3))));
}

}  // namespace
