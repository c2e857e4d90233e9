// The last tidy of an answer: which additive terms count as constants.
#include <gtest/gtest.h>

#include "integrate/driver/answer_tidy.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class AnswerTidy : public qtest::PoolFixture {
 protected:
  ExprId inv(ExprId e) { return p.pow(e, n(-1)); }
  // The tidy of x + t as an antiderivative of 1.
  ExprId tidy_of_x_plus(ExprId t) { return tidy_answer(p.add({x, t}), n(1), x, p, {}).value; }
};

TEST_F(AnswerTidy, RationalTermThatCancelsToAConstantIsDropped) {
  const ExprId one_plus_x2 = p.add({n(1), p.pow(x, n(2))});
  const ExprId minus = p.add({n(-1), p.mul({n(-1), p.pow(x, n(2))})});
  EXPECT_EQ(tidy_of_x_plus(p.mul({minus, inv(one_plus_x2)})), x);
  EXPECT_EQ(tidy_of_x_plus(p.func("sqrt", {n(2)})), x);
}

// Constant only piecewise, or not at all: d/dx is 0 almost everywhere, and
// the gate would pass the answer without them, but they are not constants.
TEST_F(AnswerTidy, PiecewiseConstantTermsStay) {
  const ExprId sign = f("sign", x);
  const ExprId root_over_x = p.mul({p.func("sqrt", {p.pow(x, n(2))}), inv(x)});
  for (ExprId t : {sign, root_over_x}) {
    const ExprId F = p.add({x, t});
    EXPECT_EQ(tidy_of_x_plus(t), F) << diagnostic_text(p.node(F));
  }
}

}  // namespace
