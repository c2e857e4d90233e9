// The rules of the algebraic integrator's cascade, with stand-in strategies:
// which outcome ends it, which is held, which verdict becomes a refusal, and
// that a budget stop always ends it as the budget error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/algebraic/mod.hpp"
#include "integrate/driver/driver.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

StrategyOutcome answers(ExprId f, ExprId, IntegrationContext&) { return DerivedExpr{{}, f}; }
StrategyOutcome declines(ExprId, ExprId, IntegrationContext&) { return Declined{}; }
StrategyOutcome refuses(ExprId, ExprId, IntegrationContext&) { return IntegrationError::not_implemented("first"); }
StrategyOutcome refuses_too(ExprId, ExprId, IntegrationContext&) { return IntegrationError::not_implemented("second"); }
StrategyOutcome proves(ExprId, ExprId, IntegrationContext&) { return IntegrationError::non_elementary("m"); }
StrategyOutcome runs_out(ExprId, ExprId, IntegrationContext&) {
  return IntegrationError::from_budget(BudgetError{BudgetError::Steps{10, 11}});
}

using On = OnOutcome;
using Kind = IntegrationError::Kind;

class AlgebraicCascade : public qtest::PoolFixture {};

TEST_F(AlgebraicCascade, OutcomesEndHoldOrBecomeRefusals) {
  struct Case {
    std::vector<CascadeRow> rows;
    bool answered;
    Kind kind;
    std::string text;  // of the error; a budget stop is recognised by its marker
  };
  const std::string radical_refusal =
      "simple-radical route: m — reported without a logarithmic-part analysis, so it is a decline, not a proof of "
      "non-elementarity";
  const std::string nothing = "no strategy of the algebraic integrator applies";
  const Case cases[] = {
      // A held refusal is what the caller gets when nothing answers.
      {{{declines, On::Ends}, {refuses, On::HoldsRefusal}, {declines, On::Ends}, {declines, On::LastResort}},
       false, Kind::NotImplemented, "first"},
      {{{declines, On::Ends}}, false, Kind::NotImplemented, nothing},
      // The simple radical case's verdict is a held refusal: a row below may still answer (the last
      // resort too), and a later row's refusal does not replace it.
      {{{proves, On::RadicalVerdictIsRefusal}, {answers, On::Ends}}, true, Kind::NotImplemented, ""},
      {{{proves, On::RadicalVerdictIsRefusal}, {answers, On::LastResort}}, true, Kind::NotImplemented, ""},
      {{{proves, On::RadicalVerdictIsRefusal}, {refuses_too, On::HoldsRefusal}, {declines, On::Ends}},
       false, Kind::NotImplemented, radical_refusal},
      // Any other row's error ends it, over a held refusal too.
      {{{refuses, On::HoldsRefusal}, {proves, On::Ends}, {answers, On::Ends}}, false, Kind::NonElementary, "m"},
      {{{refuses, On::HoldsRefusal}, {refuses_too, On::Ends}}, false, Kind::NotImplemented, "second"},
      // The square-root integrator's verdict is final.
      {{{proves, On::HoldsRefusal}, {answers, On::Ends}}, false, Kind::NonElementary, "m"},
      // The last resort runs only over a held refusal, and only its answer counts.
      {{{refuses, On::HoldsRefusal}, {answers, On::LastResort}}, true, Kind::NotImplemented, ""},
      {{{answers, On::LastResort}}, false, Kind::NotImplemented, nothing},
      {{{refuses, On::HoldsRefusal}, {refuses_too, On::LastResort}}, false, Kind::NotImplemented, "first"},
      // A budget stop is never held, converted or passed over.
      {{{runs_out, On::HoldsRefusal}, {answers, On::Ends}}, false, Kind::NotImplemented, "[[budget]]"},
      {{{runs_out, On::RadicalVerdictIsRefusal}, {answers, On::Ends}}, false, Kind::NotImplemented, "[[budget]]"},
      {{{refuses, On::HoldsRefusal}, {runs_out, On::LastResort}}, false, Kind::NotImplemented, "[[budget]]"},
  };
  const ExprId integrand = f("sqrt", x);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    IntegrationContext ctx = outermost_context(p);
    const IntegrationResult r = run_algebraic_cascade(c.rows, integrand, x, ctx);
    if (c.answered) {
      ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << i;
      EXPECT_EQ(std::get<DerivedExpr>(r).value, integrand) << i;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<IntegrationError>(r)) << i;
    const IntegrationError& e = std::get<IntegrationError>(r);
    EXPECT_EQ(e.kind, c.kind) << i;
    if (c.text == "[[budget]]") {
      EXPECT_TRUE(is_budget_failure(e)) << i << ": " << e.text;
    } else {
      EXPECT_FALSE(is_budget_failure(e)) << i;
      EXPECT_EQ(e.text, c.text) << i;
    }
  }
}

}  // namespace
