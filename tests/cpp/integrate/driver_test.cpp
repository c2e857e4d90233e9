// Integration errors (codes, texts, the budget marker), the verification gate
// and the driver's handling of budget stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "integrate/driver/driver.hpp"
#include "integrate/gate/verify.hpp"

using namespace quorvane;

namespace {

using Kind = IntegrationError::Kind;

TEST(IntegrationErrors, CodesMessagesAndBudgetMarker) {
  const BudgetError steps{BudgetError::Steps{10, 11}};
  const BudgetError wall{BudgetError::WallClock{Duration(1), Duration(2)}};
  const BudgetError cancelled{BudgetError::Cancelled{}};
  struct Case {
    IntegrationError e;
    std::string code, message;
    bool budget, hint;
  };
  const Case cases[] = {
      {IntegrationError::from_budget(steps), "E-BUDGET-002", "integrate: [E-BUDGET-002] " + steps.message(), true,
       true},
      {IntegrationError::from_budget(wall), "E-BUDGET-001", "integrate: [E-BUDGET-001] " + wall.message(), true, true},
      {IntegrationError::from_budget(cancelled), "E-BUDGET-003", "integrate: [E-BUDGET-003] " + cancelled.message(),
       true, true},
      {IntegrationError::not_implemented("a"), "E-INT-001", "integrate: not implemented: a", false, true},
      {IntegrationError::not_implemented("[[budget]x"), "E-INT-001", "integrate: not implemented: [[budget]x", false,
       true},
      {IntegrationError{Kind::UnsupportedExtension, 3, {}}, "E-INT-003",
       "integrate: algebraic extension of degree 3 is not supported (only degree-2 / sqrt extensions are supported)",
       false, true},
      {IntegrationError{Kind::DivisionByZero, 0, {}}, "E-INT-002", "integrate: division by zero", false, false},
      {IntegrationError::non_elementary("why"), "E-INT-004", "integrate: no elementary antiderivative exists: why",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.message);
    EXPECT_EQ(is_budget_failure(c.e), c.budget);
    EXPECT_EQ(c.e.coded().remediation.has_value(), c.hint);
    EXPECT_EQ(c.e.coded().cls, c.budget ? errors::ExceptionClass::BudgetExceededError
                                        : errors::ExceptionClass::IntegrationError);
  }
}

class Gate : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y_ = p.symbol("b", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId half(ExprId e) { return p.mul({p.rational_i32(1, 2), e}); }
};

TEST_F(Gate, ExactNumericAndRejected) {
  EXPECT_EQ(verify_antiderivative(half(p.pow(x, n(2))), x, x, p), Verdict::Exact);
  // tan: F' = sin/cos does not simplify to tan, but agrees at every point.
  const ExprId logcos = p.mul({n(-1), p.func("log", {p.func("cos", {x})})});
  EXPECT_EQ(verify_antiderivative(logcos, p.func("tan", {x}), x, p), Verdict::Numeric);
  // Off by a factor: one disagreeing point rejects.
  EXPECT_EQ(verify_antiderivative(p.pow(x, n(2)), x, x, p), Verdict::Rejected);
  // A call differentiation does not know.
  EXPECT_EQ(verify_antiderivative(p.func("mystery", {x}), x, x, p), Verdict::Rejected);
  // Real only past x = 4: the near points see nothing, the far ones decide.
  const ExprId shifted = p.add({x, n(-4)});
  const ExprId F = p.add({logcos, p.mul({p.rational_i32(2, 3), p.pow(shifted, p.rational_i32(3, 2))})});
  const ExprId f = p.add({p.func("tan", {x}), p.pow(shifted, p.rational_i32(1, 2))});
  EXPECT_EQ(verify_antiderivative(F, f, x, p), Verdict::Numeric);
  EXPECT_EQ(verify_antiderivative(p.add({F, x}), f, x, p), Verdict::Rejected);
  // Rational powers of x and sqrt(x) read alike: (2/3)·x^(3/2) is proved for sqrt(x).
  const ExprId root_integral = p.mul({p.rational_i32(2, 3), p.pow(x, p.rational_i32(3, 2))});
  EXPECT_EQ(verify_antiderivative(root_integral, p.func("sqrt", {x}), x, p), Verdict::Exact);
  // A symbolic exponent: x^(y+1)/(y+1) is compared through exp((y + 1)·log x).
  const ExprId y1 = p.add({y_, n(1)});
  EXPECT_EQ(verify_antiderivative(p.mul({p.pow(x, y1), p.pow(y1, n(-1))}), p.pow(x, y_), x, p), Verdict::Numeric);
  EXPECT_EQ(verify_antiderivative(p.pow(x, y1), p.pow(x, y_), x, p), Verdict::Rejected);
  // f evaluable at no sample point (an unbound symbol): never accepted numerically.
  const ExprId y = p.symbol("y", Domain::Real);
  EXPECT_EQ(verify_antiderivative(p.func("sin", {p.mul({x, y})}), p.func("cos", {p.mul({x, y})}), x, p),
            Verdict::Rejected);
}

TEST_F(Gate, CandidatesThatHoldNowhereOrOnPartOfTheLine) {
  const ExprId two = n(2);
  const ExprId root2 = p.func("sqrt", {two});
  const ExprId sqrt = p.func("sqrt", {x});
  auto root = [&](ExprId e) { return p.func("sqrt", {e}); };
  auto inv = [&](ExprId e) { return p.pow(e, n(-1)); };
  // 1/√(√2² − 2): zero in disguise, seen by floating point as ±1e-16.
  const ExprId zero = root(p.add({p.pow(root2, two), n(-2)}));
  // 10^400·tan x: every double sample overflows, the balls decide.
  const ExprId huge = p.integer(BigInt{mpz_class("1" + std::string(400, '0'))});
  const ExprId tan = p.mul({p.func("sin", {x}), inv(p.func("cos", {x}))});
  const ExprId logcos = p.mul({n(-1), huge, p.func("log", {p.func("cos", {x})})});
  const ExprId nan = p.intern(node::Float{BigFloat::from_double(53, std::nan(""))});
  const ExprId acosh = p.func("acosh", {x});
  const ExprId x_acosh = p.mul({x, acosh});
  const ExprId acos = p.func("acos", {x});
  const ExprId cos2 = p.func("cos", {p.mul({two, acos})});
  const ExprId sin2 = p.func("sin", {p.mul({two, acos})});
  // Sums over the roots of r⁵ − 1/50000 (r = 1/(10·ρ) for ρ⁵ = −2) with a
  // function of x in the body: ∫e^x/(e^(5x) + 2) and ∫sin x/(cos⁵ x + 2).
  const ExprId r = p.symbol("r", Domain::Complex);
  const ExprId quintic = p.add({p.pow(r, n(5)), p.rational_i32(-1, 50000)});
  auto root_sum = [&](ExprId g, int64_t k) {
    return p.intern(node::RootSum{quintic, r, p.mul({r, p.func("log", {p.add({g, p.mul({n(k), r})})})})});
  };
  const ExprId ex = p.func("exp", {x});
  const ExprId cosx = p.func("cos", {x});
  const ExprId exp_quotient = p.mul({ex, inv(p.add({p.func("exp", {p.mul({n(5), x})}), two}))});
  const ExprId cos_quotient = p.mul({p.func("sin", {x}), inv(p.add({p.pow(cosx, n(5)), two}))});
  struct Case {
    const char* what;
    ExprId F, f;
    Verdict want;
  };
  const Case cases[] = {
      {"sum over roots with e^x, right", root_sum(ex, 10), exp_quotient, Verdict::Numeric},
      // The logarithms of e^(5x) − 2: every term's derivative is off.
      {"sum over roots with e^x, wrong", root_sum(ex, -10), exp_quotient, Verdict::Rejected},
      {"sum over roots with cos x, right", p.mul({n(-1), root_sum(cosx, 10)}), cos_quotient, Verdict::Numeric},
      // The sign of the substitution's u′ lost.
      {"sum over roots with cos x, wrong", root_sum(cosx, 10), cos_quotient, Verdict::Rejected},
      {"zero divisor", p.add({half(p.pow(x, two)), inv(zero)}), x, Verdict::Rejected},
      {"symbolic zero divisor",
       p.add({half(p.pow(x, two)), inv(root(p.add({p.pow(root(p.add({p.pow(y_, two), n(1)})), two),
                                                   p.mul({n(-1), p.pow(y_, two)}), n(-1)})))}),
       x, Verdict::Rejected},
      {"zero divisor in a logarithm", p.add({half(p.pow(x, two)), p.func("log", {p.add({p.mul({root2, root2}), n(-2)})})}),
       x, Verdict::Rejected},
      {"NaN coefficient", p.mul({nan, half(p.pow(x, two))}), p.mul({nan, x}), Verdict::Rejected},
      {"overflow, right", logcos, p.mul({huge, tan}), Verdict::Numeric},
      {"overflow, wrong", p.add({logcos, p.mul({huge, x})}), p.mul({huge, tan}), Verdict::Rejected},
      // acosh′ is 1/(√(x − 1)·√(x + 1)); √(x² − 1) has the other sign for x < −1.
      {"merged root", p.add({x_acosh, p.mul({n(-1), root(p.add({p.pow(x, two), n(-1)}))})}), acosh, Verdict::Rejected},
      {"split roots", p.add({x_acosh, p.mul({n(-1), root(p.add({x, n(-1)})), root(p.add({x, n(1)}))})}), acosh,
       Verdict::Numeric},
      // x < 0 is a branch cut of √(1/x); off it √(1/x) = 1/√x, so both forms hold.
      {"power read as another", p.mul({two, sqrt}), root(inv(x)), Verdict::Numeric},
      {"power kept", p.mul({two, x, root(inv(x))}), root(inv(x)), Verdict::Numeric},
      // √((x² + x⁻²)²) is x² + x⁻² on the whole line, though not off it.
      {"square root of a square", p.add({p.mul({p.rational_i32(1, 3), p.pow(x, n(3))}), p.mul({n(-1), inv(x)})}),
       root(p.add({p.pow(x, n(4)), two, p.pow(x, n(-4))})), Verdict::Numeric},
      // x·acos(x)² is real for x > 1 through acos x = ±i·acosh x; the answer
      // in cos 2t, sin 2t (t = acos x) holds there, read on either side of the cut.
      {"real through a cut", half(p.add({p.mul({p.rational_i32(1, 2), p.pow(acos, two), cos2}),
                                         p.mul({p.rational_i32(-1, 2), acos, sin2}),
                                         p.mul({p.rational_i32(-1, 4), cos2})})),
       p.mul({x, p.pow(acos, two)}), Verdict::Numeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = verify_antiderivative(c.F, c.f, x, p);
    if (c.want == Verdict::Numeric) EXPECT_NE(v, Verdict::Rejected);
    else EXPECT_EQ(v, c.want);
  }
}

TEST(GateTolerance, Boundaries) {
  EXPECT_TRUE(samples_agree(1000.0, 1000.0 - 1e-4));
  EXPECT_FALSE(samples_agree(0.0, 2e-7));
  EXPECT_TRUE(samples_agree(0.0, 0.5e-7));
}

TEST(Driver, BudgetStopIsTheBudgetErrorNotADecline) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId f = p.mul({p.pow(x, p.integer_i64(3)), p.func("sin", {x})});
  request_cancel();
  IntegrationResult r = integrate(f, x, p);
  clear_cancel();
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_EQ(std::get<IntegrationError>(r).code(), "E-BUDGET-003");

  // Long enough to meet the step limit inside a strategy, not at entry.
  push_budget(Budget{3, std::nullopt, std::nullopt});
  r = integrate(p.mul({p.pow(x, p.integer_i64(300)), p.func("sin", {x})}), x, p);
  pop_budget();
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_EQ(std::get<IntegrationError>(r).code(), "E-BUDGET-002");
}

}  // namespace
