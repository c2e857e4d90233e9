// Side-condition texts and the facts a predicate states.
#include "../simplify/fixture.hpp"
#include "kernel/side_condition.hpp"

using namespace quorvane;

namespace {

class SideConditions : public qtest::ExprFixture {
 protected:
  // Builds the expected facts in the order of the ids; the vectors are compared element by
  // element, so order counts.
  std::vector<SideCondition> positive(std::initializer_list<ExprId> ids) {
    std::vector<SideCondition> out;
    for (ExprId i : ids) out.push_back(SideCondition::positive(i));
    return out;
  }
};

TEST_F(SideConditions, TextAndFactsFromPredicates) {
  EXPECT_EQ(side_condition_text(p, SideCondition::non_zero(x)), "x \u2260 0");
  EXPECT_EQ(side_condition_text(p, SideCondition::positive(x)), "x > 0");
  EXPECT_EQ(side_condition_text(p, SideCondition::in_domain(x, Domain::NonNegative)), "x \u2208 NonNegative");
  ExprId zero = I(0);
  EXPECT_EQ(facts_from_predicate(p.gt(x, zero), p), positive({x}));
  // 0 < x states the same fact as x > 0, so the zero may stand on either side.
  EXPECT_EQ(facts_from_predicate(p.lt(zero, x), p), positive({x}));
  EXPECT_EQ(facts_from_predicate(p.pred_ne(zero, x), p), std::vector{SideCondition::non_zero(x)});
  // A floating-point zero yields no fact, and x >= 0 yields none either, as x could be 0.
  EXPECT_TRUE(facts_from_predicate(p.gt(x, F(0.0)), p).empty());
  EXPECT_TRUE(facts_from_predicate(p.ge(x, zero), p).empty());
  // A conjunction gives the facts of its parts in their order.
  ExprId both = p.pred_and({p.gt(x, zero), p.pred_ne(y, zero)});
  EXPECT_EQ(facts_from_predicate(both, p), (std::vector{SideCondition::positive(x), SideCondition::non_zero(y)}));
}

}  // namespace
