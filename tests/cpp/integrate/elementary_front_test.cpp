// The elementary front: the shape classification that picks the basic rules,
// the reasons it gives when nothing applies, and u-substitution.
#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/integrand_shape.hpp"
#include "integrate/driver/substitution.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

using Tag = IntegrandShape::Tag;

// ctx is made from the inherited pool p, which works because base members are constructed before
// the members declared here. two_args builds a call with two arguments, which the tests expect to
// be Unsupported, whereas sin(x) is a Call.
class Front : public qtest::PoolFixture {
 protected:
  IntegrationContext ctx = outermost_context(p);
  ExprId two_args() { return p.func("atan2", {y, x}); }
};

TEST_F(Front, ShapesOfTopNodes) {
  const ExprId pw = p.pow(p.add({x, n(1)}), n(-1));
  const struct {
    ExprId f;
    Tag tag;
  } cases[] = {
      {x, Tag::Variable},
      {y, Tag::Leaf},
      {p.rational_i32(1, 2), Tag::Leaf},
      {p.add({x, y}), Tag::Sum},
      {p.mul({y, x}), Tag::Product},
      {pw, Tag::Power},
      {f("sin", x), Tag::Call},
      {two_args(), Tag::Unsupported},
      {p.piecewise({{p.pow(x, n(2)), x}}, n(0)), Tag::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plain_text(p, c.f));
    const IntegrandShape s = integrand_shape(c.f, x, p);
    EXPECT_EQ(s.tag, c.tag);
  }
  // Beyond the tag, a power carries its base and exponent, a call its name and argument. The
  // expected ids are built afresh here, so the comparison relies on the pool giving equal
  // expressions the same id.
  const IntegrandShape power = integrand_shape(pw, x, p);
  EXPECT_EQ(power.base, p.add({x, n(1)}));
  EXPECT_EQ(power.exponent, n(-1));
  const IntegrandShape call = integrand_shape(f("cos", p.mul({n(2), x})), x, p);
  EXPECT_EQ(call.name, "cos");
  EXPECT_EQ(call.argument, p.mul({n(2), x}));
}

TEST_F(Front, DeclineReasonsByShape) {
  const struct {
    ExprId f;
    std::string reason;
  } cases[] = {
      {p.mul({x, f("log", x)}), "∫ " + plain_text(p, p.mul({x, f("log", x)})) +
                                     " — irreducible product of var-dependent factors"},
      {p.pow(p.add({p.pow(x, n(2)), n(1)}), n(-1)), "∫ (expr)^(exp) where base or exp is non-trivial"},
      {f("sqrt", x), "∫ sqrt(x) — not in the supported Risch subset"},
      {f("tan", x), "∫ tan(x)"},
      {f("sin", p.mul({n(2), x})), "∫ sin(non-trivial arg) — no rule-engine chain rule; later tiers declined too"},
      {two_args(), "unsupported expression node"},
  };
  for (const auto& c : cases) EXPECT_EQ(basic_rule_decline(c.f, x, p), c.reason);
  // What the front reports when every method declines.
  const ExprId gauss = f("exp", p.pow(x, n(2)));
  // exp(x²) has no elementary antiderivative, so the error must carry the shape's own reason, the
  // text seen above for sin(2x) with the name exchanged.
  IntegrationResult r = integrate_by_rules(gauss, x, ctx);
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_EQ(std::get<IntegrationError>(r).text,
            "∫ exp(non-trivial arg) — no rule-engine chain rule; later tiers declined too");
}

TEST_F(Front, SubstitutionFindsTheInnerFunction) {
  const ExprId ex = f("exp", x);
  const ExprId one_plus = p.add({n(1), ex});
  const struct {
    ExprId f;
  } cases[] = {
      {p.mul({n(2), x, f("cos", p.pow(x, n(2)))})},       // u = x²
      {p.mul({ex, p.pow(one_plus, n(-1))})},              // u = 1 + eˣ
      {p.mul({p.pow(f("log", x), n(3)), p.pow(x, n(-1))})},  // u = log x
  };
  // By hand the cases become ∫cos u du, ∫u⁻¹ du and ∫u³ du, that is sin(x²), log(1 + eˣ) and
  // log(x)⁴/4. The result is checked through the verifier, so its written form may differ.
  for (const auto& c : cases) {
    SCOPED_TRACE(plain_text(p, c.f));
    auto s = integrate_by_u_substitution(c.f, x, ctx);
    // A decline is a present outer value with an empty inner one, so both layers are tested before
    // the double dereference.
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE(s->has_value());
    EXPECT_EQ(verify_antiderivative((*s)->value, c.f, x, p), Verdict::Exact);
    IntegrationResult r = integrate_by_rules(c.f, x, ctx);
    ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r));
    EXPECT_EQ(std::get<DerivedExpr>(r).steps.front().rule, "u_substitution");
  }
  // x²·eˣ: both candidates leave x behind; at the depth limit nothing is tried.
  auto none = integrate_by_u_substitution(p.mul({p.pow(x, n(2)), ex}), x, ctx);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // The integrand below succeeds at the outermost depth, so the limit explains its decline. The
  // pending cancel must not surface as an error, and it is cleared before the assertions because a
  // failing ASSERT would leave the test with the cancel still set.
  request_cancel();
  IntegrationContext deepest = outermost_context(p);
  deepest.substitution_depth = kMaxSubstitutionDepth;
  auto at_limit = integrate_by_u_substitution(p.mul({n(2), x, f("cos", p.pow(x, n(2)))}), x, deepest);
  clear_cancel();
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_FALSE(at_limit->has_value());
}

}  // namespace
