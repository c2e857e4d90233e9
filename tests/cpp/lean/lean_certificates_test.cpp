// Lean texts that no Python function produces yet (definite integrals) and the
// printer's and choosers' edge cases, checked on exact texts.
#include <gtest/gtest.h>

#include "lean/derivative_tactics.hpp"
#include "lean/integral_certificate.hpp"
#include "lean/lean_expr.hpp"
#include "lean/rewrite_certificate.hpp"
#include "lean/rule_tactics.hpp"
#include "lean/shapes.hpp"

using namespace quorvane;
using namespace quorvane::lean;

namespace {

// Shared by the suites below through aliases; gtest builds a new object for each test, so each one
// starts with an empty pool plus x and y.
struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(int64_t v) { return pool.integer_i64(v); }
  ExprId F(std::string_view f, ExprId a) { return pool.func(f, {a}); }
  // Every call opens its own scope, so variable numbering restarts and a lone variable prints as
  // v0.
  std::string print(ExprId e, bool neg = false) {
    LeanScope scope(pool);
    return lean_expr(scope, e, neg);
  }
  bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }
};

using LeanPrinter = Fixture;
using IntegralCertificate = Fixture;
using Tactics = Fixture;

// With the flag set, a single factor −1 becomes a leading minus, while two such factors stay an
// ordinary product. The factors appear in the pool's order, not the order of construction: (−1,
// −1, x) prints x first. Integer exponents are typed ℕ, with a negative one moved into an inverse,
// so x⁻³ is the inverse cubed; a rational exponent is typed ℝ. The value 2^70 exceeds 64 bits and
// must still print digit for digit.
TEST_F(LeanPrinter, NodesPrintParenthesisedAndIntegersExactly) {
  mpz_class big = mpz_class(1) << 70;
  struct Case {
    ExprId e;
    bool neg;
    std::string text;
  } cases[] = {
      {x, false, "(v0 : ℝ)"},
      {pool.mul({x, I(-1)}), true, "(-(v0 : ℝ))"},
      {pool.mul({x, I(-1)}), false, "((v0 : ℝ) * (-1 : ℝ))"},
      {pool.mul({I(-1), I(-1), x}), true, "((v0 : ℝ) * (-1 : ℝ) * (-1 : ℝ))"},
      {pool.pow(x, I(-1)), false, "((v0 : ℝ))⁻¹"},
      {pool.pow(x, I(-3)), false, "((v0 : ℝ))⁻¹ ^ (3 : ℕ)"},
      {pool.pow(x, pool.integer(BigInt(big))), false, "((v0 : ℝ)) ^ (" + big.get_str() + " : ℕ)"},
      {pool.integer(BigInt(big)), false, "(" + big.get_str() + " : ℝ)"},
      {pool.pow(x, pool.rational_i32(1, 2)), false, "((v0 : ℝ)) ^ (1 / 2 : ℝ)"},
      {pool.rational_i32(-1, 2), false, "(-1 / 2 : ℝ)"},
      {pool.float_(53, 1.5), false, "(1.5000000000000000 : ℝ)"},
      {F("acos", x), false, "Real.arccos ((v0 : ℝ))"},
      {pool.symbol("pi", Domain::Positive), false, "(Real.pi : ℝ)"},
  };
  // Compares whole strings, so a change in spacing or parentheses fails here too.
  for (const Case& c : cases) EXPECT_EQ(print(c.e, c.neg), c.text);
  // No Lean form: the marker, which withholds any certificate holding it.
  for (ExprId e : {pool.func("f", {x}), pool.piecewise({{pool.lt(x, I(0)), x}}, y), pool.pos_infinity(),
                   pool.func("sin", {x, y})})
    EXPECT_EQ(print(pool.add({x, e})).find("sorry") != std::string::npos, true);
}

TEST_F(LeanPrinter, SharedDagStopsAtTheCap) {
  ExprId e = x;
  // Each round refers to the previous expression twice. The pool shares it, but printed as a tree
  // the text would at least double each time, to more than 2^60 pieces after 60 rounds.
  for (int i = 0; i < 60; ++i) e = pool.mul({pool.add({e, I(1)}), pool.add({e, I(2)})});
  LeanScope scope(pool);
  // The returned text is ignored; the scope records that the printer gave up.
  lean_expr(scope, e);
  EXPECT_TRUE(scope.failed());
}

TEST_F(IntegralCertificate, PolynomialPlusCosineOverNumericBounds) {
  ExprId c = pool.rational_i32(3, 2);
  // The antiderivative of (3/2)·x² + cos x is (3/2)·x³/3 + sin x. The expected statement writes it
  // at 1 minus at 0, without evaluating either.
  ExprId f = pool.add({pool.mul({c, pool.pow(x, I(2))}), F("cos", x)});
  LeanCertificate cert = lean_antiderivative_certificate(f, x, I(0), I(1), pool);
  ASSERT_TRUE(cert.present());
  // No value was claimed by the caller; the next test passes one and gets the flag set.
  EXPECT_FALSE(cert.unchecked);
  EXPECT_TRUE(has(cert.text,
                  "example : ∫ v0 in ((0 : ℝ))..((1 : ℝ)), (((3 / 2 : ℝ) * ((v0 : ℝ)) ^ (2 : ℕ)) + Real.cos ((v0 : ℝ))) = "
                  "((((3 / 2 : ℝ)) * (((1 : ℝ)) ^ (3 : ℕ) / (3))) + (Real.sin ((1 : ℝ)))) - ((((3 / 2 : ℝ)) * (((0 : "
                  "ℝ)) ^ (3 : ℕ) / (3))) + (Real.sin ((0 : ℝ)))) := by"))
      << cert.text;
  // The proof term follows the shape of the antiderivative: power, division by 3, constant factor,
  // then the sum with the sine.
  EXPECT_TRUE(has(cert.text, "simpa using (((hasDerivAt_pow 3 v0).div_const 3).const_mul ((3 / 2 : ℝ))).add "
                             "(Real.hasDerivAt_sin v0)"));
  EXPECT_TRUE(has(cert.text, "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n"));
}

TEST_F(IntegralCertificate, StatesTheClaimedValueWhenGiven) {
  // The last argument is the claimed value, 2²/2 − 0 = 2. It replaces the difference of
  // antiderivatives on the right-hand side.
  LeanCertificate cert = lean_antiderivative_certificate(x, x, I(0), I(2), pool, I(2));
  ASSERT_TRUE(cert.present());
  EXPECT_TRUE(cert.unchecked);
  EXPECT_TRUE(has(cert.text, "example : ∫ v0 in ((0 : ℝ))..((2 : ℝ)), (v0 : ℝ) = (2 : ℝ) := by")) << cert.text;
}

TEST_F(IntegralCertificate, LinearArgumentAndLogarithmForms) {
  // For sin(2x + 1) the antiderivative is −cos(2x + 1)/2. The term is built from the inside out:
  // multiply by 2, add 1, cosine, negate, divide by 2.
  ExprId u = pool.add({pool.mul({I(2), x}), I(1)});
  LeanCertificate s = lean_antiderivative_certificate(F("sin", u), x, I(0), I(1), pool);
  ASSERT_TRUE(s.present());
  EXPECT_TRUE(has(s.text, "simpa using (((((hasDerivAt_id' v0).mul_const (2 : ℝ)).add_const (1 : ℝ)).cos).neg).div_const "
                          "((2 : ℝ))"))
      << s.text;
  // x·log x − x is an antiderivative only where x > 0, so both bounds need a positivity proof.
  // Numeric bounds get it from norm_num.
  LeanCertificate l = lean_antiderivative_certificate(F("log", x), x, I(1), I(2), pool);
  ASSERT_TRUE(l.present());
  EXPECT_TRUE(has(l.text, "  have ha : (0 : ℝ) < (1 : ℝ) := by norm_num\n  have hb : (0 : ℝ) < (2 : ℝ) := by norm_num\n"));
  EXPECT_TRUE(has(l.text, "(((2 : ℝ)) * Real.log ((2 : ℝ)) - ((2 : ℝ))) - (((1 : ℝ)) * Real.log ((1 : ℝ)) - "
                          "((1 : ℝ)))"))
      << l.text;
  // A symbolic bound has no computable sign, so its positivity becomes a hypothesis of the
  // statement. With a at both ends it must be declared once and used twice. The integration
  // variable holds v0, which makes a v1.
  ExprId a = pool.symbol("a", Domain::Real);
  LeanCertificate same = lean_antiderivative_certificate(F("log", x), x, a, a, pool);
  ASSERT_TRUE(same.present());
  EXPECT_TRUE(has(same.text, "example (v1 : ℝ) (ha : 0 < v1) : ∫ v0 in ((v1 : ℝ))..((v1 : ℝ))")) << same.text;
  EXPECT_TRUE(has(same.text, "lt_min ha ha"));
}

TEST_F(IntegralCertificate, RefusesWhatItCannotState) {
  // An infinite upper bound has no real literal to state.
  EXPECT_FALSE(lean_antiderivative_certificate(x, x, I(0), pool.pos_infinity(), pool).present());
  // The lower bound 0 is not strictly positive, as the logarithm form requires.
  EXPECT_FALSE(lean_antiderivative_certificate(F("log", x), x, I(0), I(1), pool).present());
  // A bound may not contain the integration variable itself.
  EXPECT_FALSE(lean_antiderivative_certificate(F("log", x), x, x, I(1), pool).present());
  EXPECT_FALSE(lean_antiderivative_certificate(pool.mul({x, F("sin", x)}), x, I(0), I(1), pool).present());
  // The simplified integrand must be the raw derivative itself.
  ExprId pi = pool.symbol("pi", Domain::Positive);
  // sin(x + π/2) equals cos x as a function but is a different expression, so it is refused, while
  // the plain cos x below is accepted.
  ExprId shifted = F("sin", pool.add({x, pool.mul({pool.rational_i32(1, 2), pi})}));
  EXPECT_FALSE(lean_diff_certificate(F("sin", x), shifted, x, pool).present());
  EXPECT_TRUE(lean_diff_certificate(F("sin", x), F("cos", x), x, pool).present());
}

TEST_F(Tactics, RuleChooserEdgeCases) {
  LeanScope scope(pool);
  // A falsy result means that the chooser offers no tactic. Side conditions default to none, so a
  // rule that depends on one must be given it explicitly.
  auto step = [&](std::string_view rule, ExprId before, ExprId after, std::vector<SideCondition> sc = {}) {
    return lean_tactic_for_rule(scope, RewriteStep{rule, before, after, std::move(sc)});
  };
  EXPECT_FALSE(step("sin_double_angle", F("sin", x), x));
  // x²·x⁻¹ = x fails at x = 0 under Lean's convention 0⁻¹ = 0 only if the sides differ there; the
  // chooser asks for x ≠ 0 anyway, under a name derived from the variable.
  auto cancel = step("collect_mul_factors", pool.mul({pool.pow(x, I(2)), pool.pow(x, I(-1))}), x);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->hypotheses, "(hnz_v0 : v0 ≠ 0)");
  EXPECT_EQ(cancel->tactic, "by\n    field_simp [hnz_v0]\n    ring");
  ExprId xp1 = pool.add({x, I(1)});
  // The cancelled base is the sum x + 1 rather than a bare symbol, and no tactic is offered.
  EXPECT_FALSE(step("collect_mul_factors", pool.mul({xp1, pool.pow(xp1, I(-1))}), I(1)));
  ExprId c = pool.symbol("c", Domain::Real);
  // Here c⁻¹ disappears without a factor c to cancel it, so the two sides are not equal in
  // general.
  EXPECT_FALSE(step("collect_mul_factors", pool.mul({x, y, pool.pow(c, I(-1))}), pool.mul({x, y})));
  // exp(log x) = x needs x > 0. The side condition supplies the hypothesis hpos_v0 that the tactic
  // cites; without it the same step is refused below.
  auto log = step("exp_of_log", F("exp", F("log", x)), x, {SideCondition::positive(x)});
  ASSERT_TRUE(log);
  EXPECT_EQ(log->tactic, "by rw [Real.exp_log hpos_v0]");
  EXPECT_FALSE(step("exp_of_log", F("exp", F("log", x)), x));
  EXPECT_FALSE(step("log_rule", x, x));
  // An unknown rule name still gets a tactic, but one marked as possibly failing, so callers have
  // to look at `may_fail`.
  auto fallback = step("some_new_rule", x, x);
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->may_fail);
}

TEST_F(Tactics, DerivativeChooserEdgeCases) {
  LeanScope scope(pool);
  // The result side just repeats the input, so these checks vary the rule name and the expression
  // to differentiate, always with respect to x.
  auto d = [&](std::string_view rule, ExprId before) {
    return lean_derivative_tactic(scope, RewriteStep{rule, before, before, {}}, x);
  };
  EXPECT_FALSE(d("sum_rule", pool.add({pool.pow(x, I(2)), pool.pow(x, I(-2))})));
  // Replacing x² by x makes the sum acceptable; x⁻² then brings in the hypothesis x ≠ 0.
  auto inv = d("sum_rule", pool.add({x, pool.pow(x, I(-2))}));
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->hypotheses, "(hnz_v0 : v0 ≠ 0)");
  // The logarithm asks for the stronger x > 0 in place of x ≠ 0.
  auto logroot = d("sum_rule", pool.add({pool.pow(x, I(2)), F("log", x)}));
  ASSERT_TRUE(logroot);
  EXPECT_EQ(logroot->hypotheses, "(hpos_v0 : 0 < v0)");
  auto cube = d("power_rule", pool.pow(x, I(-3)));
  ASSERT_TRUE(cube);
  // x⁻³ is handled as the inverse raised to the third power, in line with how the printer writes
  // it.
  EXPECT_TRUE(cube->tactic.find("hinv.pow 3") != std::string::npos);
  EXPECT_FALSE(d("chain_rule", x));
  EXPECT_FALSE(d("diff_sin", F("sin", pool.add({pool.pow(x, I(2)), pool.mul({x, y})}))));
}

}  // namespace

namespace {

using RewriteCertificate = Fixture;

TEST_F(RewriteCertificate, ChainedStepsAreAlsoStatedAsOneEquality) {
  // The chain is built from its end: (x + 0)·1 becomes x + 0, then x.
  const ExprId e1 = pool.add({x, I(0)});
  const ExprId e0 = pool.mul({e1, I(1)});
  // Each step starts from the expression the previous one ended with, and the last one ends at the
  // derived value; the calc block depends on that.
  DerivedExpr log{{RewriteStep{"mul_one", e0, e1, {}}, RewriteStep{"add_zero", e1, x, {}}}, x};
  LeanCertificate cert = lean_rewrite_certificate(log, pool, std::nullopt);
  ASSERT_TRUE(cert.present());
  // The expected text uses the printer for both sums, so this test checks the layout of the chain
  // and not how a sum is printed.
  const std::string lhs = print(e0);
  EXPECT_TRUE(has(cert.text, "-- The whole chain as one equality.\nexample (v0 : ℝ) : " + lhs + " = (v0 : ℝ) :=\n  calc " +
                                 lhs + "\n      _ = " + print(e1) + " := by simp [mul_one]\n      _ = (v0 : ℝ) := by simp [add_zero]\n"))
      << cert.text;
  // A step without a sound tactic withholds the whole file.
  log.steps.push_back(RewriteStep{"int_cos", x, x, {}});
  // The first two steps were accepted above, so the appended one alone causes the refusal.
  EXPECT_FALSE(lean_rewrite_certificate(log, pool, std::nullopt).present());
  // A complex-domain symbol has no statement over ℝ.
  const ExprId z = pool.symbol("z", Domain::Complex);
  DerivedExpr complex{{RewriteStep{"add_zero", pool.add({z, I(0)}), z, {}}}, z};
  EXPECT_FALSE(lean_rewrite_certificate(complex, pool, std::nullopt).present());
}

}  // namespace
