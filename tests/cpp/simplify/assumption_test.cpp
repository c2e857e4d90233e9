// The colored e-graph, the assumption pass and explicit assumption contexts.
#include "fixture.hpp"
#include "kernel/side_condition.hpp"
#include "simplify/assumption_pass.hpp"
#include "simplify/assumptions.hpp"
#include "simplify/colored_egraph.hpp"

using namespace quorvane;

namespace {

class Assume : public qtest::ExprFixture {
 protected:
  ExprId q = S("q", Domain::Positive);
  ExprId w = S("w", Domain::Real);
  std::vector<SideCondition> positive(std::initializer_list<ExprId> ids) {
    std::vector<SideCondition> out;
    for (ExprId i : ids) out.push_back(SideCondition::positive(i));
    return out;
  }
};

TEST_F(Assume, EntailmentLooksFactsUpWithoutDeriving) {
  std::vector<SideCondition> facts{SideCondition::positive(x), SideCondition::in_domain(y, Domain::Positive)};
  EXPECT_TRUE(entails(facts, SideCondition::non_zero(x)));
  EXPECT_FALSE(entails(facts, SideCondition::positive(mul({I(2), x}))));
  EXPECT_TRUE(entails(facts, SideCondition::in_domain(y, Domain::Real)));
  EXPECT_TRUE(entails(facts, SideCondition::in_domain(y, Domain::NonNegative)));
  EXPECT_FALSE(entails(facts, SideCondition::in_domain(x, Domain::Real)));
}

TEST_F(Assume, RowsAdmittedUnderFacts) {
  auto run = [&](ExprId e, std::vector<SideCondition> facts) { return assumption_pass(e, p, facts); };
  DerivedExpr s = run(f("sqrt", pw(x, I(2))), positive({x}));
  EXPECT_EQ(s.value, x);
  ASSERT_EQ(s.steps.size(), 1u);
  EXPECT_EQ(s.steps[0].rule, "sqrt_of_square_positive");
  EXPECT_EQ(s.steps[0].side_conditions, positive({x}));
  EXPECT_EQ(run(f("abs", x), positive({x})).value, x);
  EXPECT_EQ(run(f("exp", f("log", x)), positive({x})).value, x);
  EXPECT_EQ(run(pw(x, I(0)), positive({x})).value, I(1));
  EXPECT_EQ(run(pw(x, I(0)), positive({y})).value, pw(x, I(0)));
  std::vector<SideCondition> nz{SideCondition::non_zero(x)};
  EXPECT_EQ(run(raw_mul({x, pw(x, I(-1))}), nz).value, I(1));
  EXPECT_EQ(run(raw_mul({pw(x, I(-1)), x}), nz).value, I(1));
  // The first admitted rewrite supplies the representative; its reverse adds nothing.
  DerivedExpr lp = run(f("log", mul({x, y})), positive({x, y}));
  EXPECT_EQ(lp.value, add({f("log", x), f("log", y)}));
  ASSERT_EQ(lp.steps.size(), 1u);
  EXPECT_EQ(lp.steps[0].rule, "log_of_product_positive");
  DerivedExpr sl = run(add({f("log", x), f("log", y)}), positive({x, y}));
  EXPECT_EQ(sl.value, f("log", mul({x, y})));
  EXPECT_EQ(sl.steps.size(), 1u);
  // log(x·y^-1): the quotient row asks for the bases, so it alone is admitted.
  DerivedExpr lq = run(f("log", mul({x, pw(y, I(-1))})), positive({x, y}));
  EXPECT_EQ(lq.value, add({f("log", x), mul({I(-1), f("log", y)})}));
  // A condition on x^2 is met only by a fact about x^2 itself.
  EXPECT_EQ(run(f("abs", pw(x, I(2))), positive({x})).value, f("abs", pw(x, I(2))));
}

TEST_F(Assume, LogOfAPowerNeedsARealExponent) {
  // log(q^z) = z·log q fails for complex z (z = 2πi/log q gives log 1 = 0 ≠ 2πi).
  ExprId lz = f("log", pw(q, cx));
  EXPECT_EQ(assumption_pass(lz, p, positive({q})).value, lz);
  DerivedExpr real = assumption_pass(f("log", pw(q, w)), p, positive({q}));
  EXPECT_EQ(real.value, mul({w, f("log", q)}));
  ExprId lqz = f("log", mul({x, pw(q, cx), pw(y, I(-1))}));
  EXPECT_EQ(assumption_pass(lqz, p, positive({x, q, y})).value, lqz);
}

TEST_F(Assume, InfinityIsNotCancelledUnderItsPositiveFact) {
  std::vector<SideCondition> facts{SideCondition::positive(inf), SideCondition::non_zero(inf)};
  ExprId quotient = raw_mul({inf, pw(inf, I(-1))});
  EXPECT_EQ(assumption_pass(quotient, p, facts).value, quotient);
  EXPECT_EQ(assumption_pass(pw(inf, I(0)), p, facts).value, pw(inf, I(0)));
}

TEST_F(Assume, NothingAdmittedMeansNoStepsUnlessExtractionReorders) {
  DerivedExpr none = assumption_pass(add({x, y}), p, positive({q}));
  EXPECT_EQ(none.value, add({x, y}));
  EXPECT_TRUE(none.steps.empty());
  DerivedExpr reordered = assumption_pass(raw_add({y, x}), p, positive({q}));
  EXPECT_EQ(reordered.value, add({x, y}));
  ASSERT_EQ(reordered.steps.size(), 1u);
  EXPECT_EQ(reordered.steps[0].rule, "colored_rebuild");
}

TEST_F(Assume, LeftAsIsOnlyWhenNoNodeAnywhereChanges) {
  // Most inputs come back unchanged without a graph being built: that shortcut
  // must see a change however deep it sits, whether a row's or extraction's.
  struct Case {
    ExprId in, out;
    std::vector<SideCondition> facts;
    const char* rule;  // the one step expected, or nullptr for none
  };
  const Case cases[] = {
      {f("h", f("log", mul({x, y}))), f("h", f("log", mul({x, y}))), positive({q}), nullptr},
      {f("h", add({w, f("log", mul({x, y}))})), f("h", add({w, f("log", x), f("log", y)})), positive({x, y}),
       "log_of_product_positive"},
      {mul({w, f("h", f("abs", q))}), mul({w, f("h", q)}), positive({q}), "abs_of_positive"},
      {f("h", raw_add({x})), f("h", x), positive({q}), "colored_rebuild"},
      {f("h", f("log", raw_mul({y, x}))), f("h", f("log", mul({x, y}))), positive({q}), "colored_rebuild"},
      {add({w, pw(raw_add({y, x}), I(2))}), add({w, pw(add({x, y}), I(2))}), {}, "colored_rebuild"},
  };
  for (const Case& c : cases) {
    DerivedExpr r = assumption_pass(c.in, p, c.facts);
    EXPECT_EQ(r.value, c.out) << text(c.in);
    ASSERT_EQ(r.steps.size(), c.rule ? 1u : 0u) << text(c.in);
    if (c.rule) { EXPECT_EQ(r.steps[0].rule, c.rule) << text(c.in); }
  }
}

TEST_F(Assume, ColoredEGraphMergesAndExtracts) {
  ExprId fx = f("h", x), fy = f("h", y);
  ColoredEGraph g(add({fx, fy}), p);
  EXPECT_EQ(g.find(Color::Base, expr_id(999999)), expr_id(999999));
  // x = y in Assumed only: congruence then joins h(x) and h(y) there, not in Base.
  g.rewrite_merge(Color::Assumed, x, y);
  EXPECT_FALSE(g.rebuild(p));
  EXPECT_TRUE(g.close_congruences(p, Color::Assumed));
  EXPECT_EQ(g.find(Color::Assumed, fx), g.find(Color::Assumed, fy));
  EXPECT_NE(g.find(Color::Base, fx), g.find(Color::Base, fy));
  EXPECT_EQ(g.find(Color::Assumed, fx), std::min(fx, fy));  // the older node keeps the root
  EXPECT_EQ(g.extract(add({fx, fy}), p, Color::Assumed), add({fy, fy}));
  // A Base merge is mirrored into Assumed.
  ColoredEGraph h(add({a, b}), p);
  h.rewrite_merge(Color::Base, a, b);
  EXPECT_EQ(h.find(Color::Assumed, a), h.find(Color::Assumed, b));
  // Rationals are never congruent, and a class holding its own child extracts finitely.
  ExprId loop = f("h", a);
  ColoredEGraph c(loop, p);
  c.rewrite_merge(Color::Base, a, loop);
  EXPECT_EQ(c.extract(loop, p, Color::Base), f("h", loop));
}

TEST_F(Assume, ContextRefinement) {
  Assumptions ctx;
  ExprId zero = I(0);
  ASSERT_TRUE(ctx.refine(p.gt(x, zero), p));
  ASSERT_TRUE(ctx.refine(p.gt(x, zero), p));
  EXPECT_EQ(ctx.predicates().size(), 2u);
  EXPECT_EQ(ctx.facts(), positive({x}));
  auto clash = ctx.refine(p.lt(x, zero), p);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "assumption contradicts the current context");
  EXPECT_EQ(ctx.predicates().size(), 2u);
  ASSERT_TRUE(ctx.refine(p.ge(y, zero), p));  // recorded, no fact
  EXPECT_EQ(ctx.facts().size(), 1u);
  // Undecided formulas never reject a refinement.
  ASSERT_TRUE(ctx.refine(p.lt(add({x, y}), I(3)), p));
  // A Positive symbol below zero is a contradiction; x = 1 and x ≠ 1 too.
  Assumptions other;
  EXPECT_FALSE(other.refine(p.lt(q, zero), p));
  ASSERT_TRUE(other.refine(p.pred_eq(w, I(1)), p));
  EXPECT_FALSE(other.refine(p.pred_ne(w, I(1)), p));
  DerivedExpr d = ctx.simplify(f("sqrt", pw(x, I(2))), p);
  EXPECT_EQ(d.value, x);
  EXPECT_TRUE(ctx.is_positive(x, p));
  EXPECT_FALSE(ctx.is_positive(mul({I(2), x}), p));
  EXPECT_FALSE(ctx.is_positive(y, p));
  EXPECT_TRUE(Assumptions{}.is_positive(q, p));
}

}  // namespace
