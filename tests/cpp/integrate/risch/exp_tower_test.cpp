// The exponential case over one generator θ = exp(η): the routes by the shape
// of η', the coefficient domains of a term, the step names and the texts of
// its proofs and refusals. Every answer is differentiated back numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "derivative/diff.hpp"
#include "eval/evaluate.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/risch/exponential/tower.hpp"
#include "integrate/risch/radical/field.hpp"
#include "kernel/display.hpp"

using namespace quorvane;

namespace {

// Shared ground for the exponential tests: one expression pool, the real variable x and short
// builders that all put their nodes into that pool. Tests compare some answers by ExprId, which
// has meaning only within one pool, so expected and actual expressions both have to come from
// these builders.
struct ExpTowerTest : ::testing::Test {
  ExprPool pool;
  // Built from pool, so pool must be declared above it: members are initialised in declaration
  // order.
  IntegrationContext ctx = outermost_context(pool);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId n(int v) { return pool.integer_i32(v); }
  ExprId sqrt(int d) { return pool.func("sqrt", {n(d)}); }
  ExprId exp(ExprId a) { return pool.func("exp", {a}); }
  ExprId pow(ExprId b, int e) { return pool.pow(b, n(e)); }
  ExprId D(ExprId e) { return diff(e, x, pool)->value; }

  // Takes the generator apart from its call node: the argument becomes η and the call itself stays
  // as θ. The node must be a function call, or std::get throws, and a name other than "exp" gives
  // a Log generator, which one test below relies on.
  TowerGenerator gen(ExprId call) {
    const auto& f = std::get<node::Func>(pool.node(call));
    return {f.name == "exp" ? TowerKind::Exp : TowerKind::Log, f.args[0], call};
  }

  // F' = f at three points.
  void expect_antiderivative(ExprId F, ExprId f) {
    const ExprId dF = D(F);
    // The points are positive so that log(x), sqrt(x) and 1/x are defined at each of them. The
    // tolerance is relative with a floor: 1e-9 near f = 0, about 1e-7 where |f| is 100.
    for (double p : {0.3, 0.7, 1.1}) {
      auto a = eval_f64(dF, pool, {{x, p}});
      auto b = eval_f64(f, pool, {{x, p}});
      ASSERT_TRUE(a && b);
      EXPECT_NEAR(*a, *b, 1e-9 * (1 + std::abs(*b)));
    }
  }
};

std::vector<std::string_view> rules(const std::vector<RewriteStep>& s) {
  std::vector<std::string_view> out;
  for (const auto& r : s) out.push_back(r.rule);
  return out;
}

// Looks at the whole list, because the step that solves the equation may have other steps before
// or after it.
bool has_rule(const std::vector<RewriteStep>& s, std::string_view r) {
  for (const auto& st : s)
    if (st.rule == r) return true;
  return false;
}

// Each integrand is the derivative of a chosen F = v·θ, so an elementary answer is known to exist
// and a refusal is a failure. The coefficient v decides which domain the solver has to work in.
TEST_F(ExpTowerTest, AnswersByDomainWithTheirSteps) {
  const ExprId t2 = exp(pow(x, 2));
  const ExprId s2 = sqrt(2), s3 = sqrt(3);
  struct Case {
    ExprId F;        // the integrand is F' (or given below)
    ExprId theta;
    const char* rule;
  };
  // With θ = exp(x²) the equation is v' + 2x·v = c. The first row has c = x and v = 1/2. The
  // second has c = 2x² + 2√2·x + 1 and v = x + √2, so one square root enters the coefficients. A
  // second independent root selects the "_ext" rules, and a denominator in x the "_rational" ones.
  const Case cases[] = {
      {pool.mul({pool.rational_i32(1, 2), t2}), t2, "risch_exp_rde"},
      {pool.mul({pool.add({x, s2}), t2}), t2, "risch_exp_rde_algebraic"},
      {pool.mul({pool.add({x, s2}), pow(pool.add({x, n(1)}), -1), t2}), t2, "risch_exp_rde_algebraic_rational"},
      {pool.mul({pool.add({pool.mul({s2, x}), s3}), t2}), t2, "risch_exp_rde_algebraic_ext"},
      {pool.mul({pool.add({pool.mul({s2, x}), s3}), pow(x, -1), t2}), t2, "risch_exp_rde_algebraic_rational_ext"},
      {pool.mul({pow(pool.add({x, n(1)}), -1), t2}), t2, "risch_exp_rde_rational"},
  };
  for (const auto& c : cases) {
    const ExprId f = D(c.F);
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(f, gen(c.theta), x, ctx, steps);
    ASSERT_TRUE(r) << plain_text(pool, f) << ": " << r.error().text;
    expect_antiderivative(*r, f);
    EXPECT_TRUE(has_rule(steps, c.rule)) << plain_text(pool, f);
    // The closing step must come after the equation's step and carry the whole integrand, not a
    // single term of it.
    EXPECT_EQ(steps.back().rule, "risch_exp");
    EXPECT_EQ(steps.back().before, f);
  }
}

TEST_F(ExpTowerTest, ConstantFactorAndTheGaussianProof) {
  const ExprId t2 = exp(pow(x, 2));
  std::vector<RewriteStep> steps;
  const ExprId f = pool.mul({sqrt(2), x, t2});
  auto r = integrate_exp_tower(f, gen(t2), x, ctx, steps);
  ASSERT_TRUE(r);
  expect_antiderivative(*r, f);
  // √2 is taken out as a constant factor first, which leaves c = x. That is why the plain rational
  // rule appears here and not the algebraic one.
  EXPECT_EQ(rules(steps).front(), "risch_exp_rde");

  // In v' + 2x·v = c a polynomial v of degree d gives a left side of degree d + 1. For c = 1 no v
  // fits; for c = x + √2 only v = 1/2 is possible and it leaves √2 over. The same happens with √2
  // + √3, so all three are real proofs.
  for (ExprId g : {t2, pool.mul({pool.add({x, sqrt(2)}), t2}), pool.mul({pool.add({x, sqrt(2), sqrt(3)}), t2})}) {
    steps.clear();
    auto e = integrate_exp_tower(g, gen(t2), x, ctx, steps);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, IntegrationError::Kind::NonElementary) << e.error().text;
    EXPECT_NE(e.error().text.find("has no rational solution;\nthe integrand ∫ "), std::string::npos) << e.error().text;
  }
  steps.clear();
  auto e = integrate_exp_tower(t2, gen(t2), x, ctx, steps);
  // The derivative of η is printed through D and plain_text, so the expected text follows whatever
  // form diff gives to 2x.
  EXPECT_EQ(e.error().text,
            "the Risch DE v'(x) + 1·(" + plain_text(pool, D(pow(x, 2))) +
                "(x))·v(x) = 1(x) has no rational solution;\nthe integrand ∫ 1 · exp(η)^1 dx is not an elementary "
                "function\n(η = x^2)");
}

TEST_F(ExpTowerTest, NoProofWhenAConstantFactorMayVanish) {
  // With a = 0 the integrand is 0: the equation's "no solution" proves nothing.
  const ExprId a = pool.symbol("a", Domain::Real), t = exp(x);
  std::vector<RewriteStep> steps;
  // For a = 1 the equation v' + v = 1/(x² + 1) has no rational solution: a pole of v at ±i would
  // be at least double in v', while the right side has simple poles.
  auto r = integrate_exp_tower(pool.mul({a, t, pow(pool.add({pow(x, 2), n(1)}), -1)}), gen(t), x, ctx, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IntegrationError::Kind::NotImplemented);
  EXPECT_NE(r.error().text.find("may be 0"), std::string::npos) << r.error().text;
}

TEST_F(ExpTowerTest, RationalExponentDerivative) {
  const ExprId t = exp(pow(x, -1));
  std::vector<RewriteStep> steps;
  // Here η = 1/x and the integrand is η'·θ, so v = 1 solves v' + η'·v = −1/x² and the answer is θ
  // itself, compared as the same node.
  const ExprId f = pool.mul({n(-1), t, pow(x, -2)});
  auto r = integrate_exp_tower(f, gen(t), x, ctx, steps);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, t);
  EXPECT_TRUE(has_rule(steps, "risch_exp_rde_rational_eta_rational_coeff"));
  EXPECT_EQ(steps.back().rule, "risch_exp_rational_eta");
  // On this route the closing step carries the integer 0 as its before expression, unlike
  // risch_exp, which carries the integrand.
  EXPECT_EQ(steps.back().before, n(0));

  steps.clear();
  // v' − v/x² = 1 forces v to begin with x at infinity, and then v' would need a term 1/x, which
  // no rational function has in its derivative.
  auto e = integrate_exp_tower(t, gen(t), x, ctx, steps);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, IntegrationError::Kind::NonElementary);
  // This route leaves η'(x) unexpanded and writes its text on one line, so it differs from the
  // message for a polynomial η.
  EXPECT_EQ(e.error().text, "the Risch DE v'(x) + 1·η'(x)·v(x) = 1(x) has no rational solution; the integrand ∫ 1 · "
                            "exp(η)^1 dx is not an elementary function (η = x^-1)");
  // Taking √2 out still leaves x + √3. This route accepts only coefficients rational in x, so it
  // declines and claims no proof.
  auto s = integrate_exp_tower(pool.mul({sqrt(2), pool.add({x, sqrt(3)}), t}), gen(t), x, ctx, steps);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, IntegrationError::Kind::NotImplemented);
  EXPECT_NE(s.error().text.find("is not a rational function in x"), std::string::npos) << s.error().text;
}

TEST_F(ExpTowerTest, LowerExponentialInTheExponent) {
  const ExprId e = exp(x), T = exp(e);
  struct Case {
    ExprId f;
    const char* rule;
  };
  // With e = exp(x) the equation is v' + e·v = c. For c = e and c = 3e the solution is a constant,
  // 1 or 3. For c = e² it is v = e − 1, since v' = e and e·v = e² − e; for c = e³ it is e² − 2e +
  // 2. These need a descent through powers of e, hence the other rule.
  const Case answers[] = {
      {pool.mul({e, T}), "risch_exp_nested_v1"},
      {pool.mul({n(3), e, T}), "risch_exp_nested_v1"},
      {pool.mul({pow(e, 2), T}), "risch_exp_lower_tower"},
      {pool.mul({pow(e, 3), T}), "risch_exp_lower_tower"},
  };
  for (const auto& c : answers) {
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(c.f, gen(T), x, ctx, steps);
    ASSERT_TRUE(r) << plain_text(pool, c.f) << ": " << r.error().text;
    expect_antiderivative(*r, c.f);
    EXPECT_TRUE(has_rule(steps, c.rule));
    EXPECT_EQ(steps.back().rule, "risch_exp_transcendental_eta");
  }
  struct Refusal {
    ExprId f;
    IntegrationError::Kind kind;
    const char* text;
  };
  // For c = 1 the descent takes v = 1/e, whose derivative leaves residual 1 at degree −1. A simple
  // pole at e = −1 cannot arise, because a pole of v there has order two or more in v'. The
  // integral of e^65·T is elementary, as u = e^x turns it into ∫ u^64·exp(u) du, so that refusal
  // must not be reported as a proof.
  const Refusal refusals[] = {
      {T, IntegrationError::Kind::NonElementary, "non-zero residual 1 at degree -1"},
      {pool.mul({T, pow(pool.add({e, n(1)}), -1)}), IntegrationError::Kind::NonElementary, "simple pole"},
      {pool.mul({T, pow(pool.mul({e, pool.add({e, n(1)})}), -1)}), IntegrationError::Kind::NonElementary, "simple pole"},
      {pool.mul({T, pow(pool.add({e, n(1)}), -2)}), IntegrationError::Kind::NotImplemented, "is transcendental"},
      {pool.mul({T, pow(e, 65)}), IntegrationError::Kind::NotImplemented, "is transcendental"},
      // A term outside Q(x)(e^x) leaves the tower unproved: no proof for the other.
      {pool.add({T, pool.mul({pool.func("log", {x}), pow(T, 2)})}), IntegrationError::Kind::NotImplemented, "log"},
  };
  for (const auto& c : refusals) {
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(c.f, gen(T), x, ctx, steps);
    ASSERT_FALSE(r) << plain_text(pool, c.f);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    EXPECT_NE(r.error().text.find(c.text), std::string::npos) << r.error().text;
  }
}

TEST_F(ExpTowerTest, FreePartThroughTheLowerLevel) {
  const ExprId e = exp(x), T = exp(e);
  std::vector<RewriteStep> steps;
  // The term e has no T in it and is integrated one level down, while e·T gives T, so the answer
  // has to join both parts.
  const ExprId f = pool.add({e, pool.mul({e, T})});
  auto r = integrate_exp_tower(f, gen(T), x, ctx, steps);
  ASSERT_TRUE(r) << r.error().text;
  expect_antiderivative(*r, f);
  // exp(2x²) − exp(x²)² is 0: the free part's proof is no proof for f.
  const ExprId t2 = exp(pow(x, 2));
  const ExprId zero = pool.add({exp(pool.mul({n(2), pow(x, 2)})), pool.mul({n(-1), pow(t2, 2)})});
  // The integrand is identically 0 and has an elementary antiderivative, so NonElementary would be
  // a false statement here.
  auto z = integrate_exp_tower(zero, gen(t2), x, ctx, steps);
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().kind, IntegrationError::Kind::NotImplemented) << z.error().text;
}

TEST_F(ExpTowerTest, RefusalsBeforeAnyEquation) {
  const ExprId t = exp(x);
  std::vector<RewriteStep> steps;
  // θ stands in a denominator, so the integrand is no sum of terms c_k·θ^k and is refused with the
  // generator named.
  auto r = integrate_exp_tower(pool.mul({t, pow(pool.add({n(1), t}), -1)}), gen(t), x, ctx, steps);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("is a rational function of the generator exp(x)"), std::string::npos);
  auto l = integrate_exp_tower(x, gen(pool.func("log", {x})), x, ctx, steps);
  EXPECT_EQ(l.error().text, "integrate_exp_tower called with non-Exp level");
  // Only a free part: its antiderivative, without a closing step.
  steps.clear();
  // Without θ the whole integrand is the free part. The sum with sin(x) is refused here, while 3x²
  // is integrated; the empty list checked at the end covers both calls.
  auto f0 = integrate_exp_tower(pool.add({x, pool.func("sin", {x})}), gen(t), x, ctx, steps);
  ASSERT_FALSE(f0);
  auto poly = integrate_exp_tower(pool.mul({n(3), pow(x, 2)}), gen(t), x, ctx, steps);
  ASSERT_TRUE(poly);
  expect_antiderivative(*poly, pool.mul({n(3), pow(x, 2)}));
  EXPECT_TRUE(steps.empty());
}

// c̃ a polynomial in one logarithm: y = Σ b_j·L^j from the top power down.
TEST_F(ExpTowerTest, PolynomialInOneLogarithm) {
  const ExprId t = exp(x), t2 = exp(pow(x, 2)), L = pool.func("log", {x});
  const ExprId L1 = pool.func("log", {pool.add({x, n(1)})});
  // Each power solves b_j' + k·η'·b_j = a_j − (j+1)·b_{j+1}·L', starting at the top. In the last
  // row f = (2L³ + 3L²/x + 2x + 1)·exp(2x): b_3 = 1, then 3/x − 3·1·(1/x) = 0 gives b_2 = 0, b_1
  // is 0 as well, and b_0' + 2·b_0 = 2x + 1 gives b_0 = x.
  const std::pair<ExprId, ExprId> answers[] = {
      // (F, θ): the integrand is F'.
      {pool.mul({t, L}), t},                                 // b_1 = 1 cancels a_0 = 1/x: no b_0 term
      {pool.mul({t2, pow(L, 2)}), t2},                       // a_0 = 0 after the descent
      {pool.mul({pow(x, -1), L1, t}), t},                    // L = log(x + 1), b_1 = 1/x
      {pool.mul({pool.add({x, pow(L, 3)}), pow(t, 2)}), t},  // k = 2, three powers
  };
  for (const auto& [F, theta] : answers) {
    const ExprId f = D(F);
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(f, gen(theta), x, ctx, steps);
    ASSERT_TRUE(r) << plain_text(pool, f) << ": " << r.error().text;
    expect_antiderivative(*r, f);
    EXPECT_TRUE(has_rule(steps, "risch_exp_poly_in_log")) << plain_text(pool, f);
  }
  {
    // κ = √2 splits off; inside a sum √2 is no rational coefficient (below).
    const ExprId f = pool.mul({sqrt(2), t, pool.add({L, pow(x, -1)})});
    // What remains beside √2 is (log(x) + 1/x)·exp(x), the integrand of the first row above.
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(f, gen(t), x, ctx, steps);
    ASSERT_TRUE(r) << r.error().text;
    expect_antiderivative(*r, f);
    EXPECT_TRUE(has_rule(steps, "risch_exp_poly_in_log"));
  }
  struct Failure {
    ExprId f, theta;
    IntegrationError::Kind kind;
    std::string text;  // a part of the message
  };
  // The degree in a message is the power at which the descent stopped. For exp(x²)·log(x)² that is
  // the top one, as b_2' + 2x·b_2 = 1 has no rational solution. Stopping lower down is a proof
  // too: b' + b = 0 has only the zero rational solution, so b_1 = 1 is forced and no other choice
  // could rescue b_0.
  const Failure failures[] = {
      // b_1 = 1, then b_0' + b_0 = −1/x has no rational solution.
      {pool.mul({t, L}), t, IntegrationError::Kind::NonElementary,
       "poly-in-log RDE: no rational solution at degree 0 for ∫ log(x) · exp(η)^1 dx"},
      {pool.mul({t2, pow(L, 2)}), t2, IntegrationError::Kind::NonElementary,
       "poly-in-log RDE: no rational solution at degree 2 for ∫ "},
      // The coefficient of L is √x: no radical case is tried after it.
      {pool.mul({t, L, pool.func("sqrt", {x})}), t, IntegrationError::Kind::NotImplemented,
       "poly-in-log RDE: coefficient of θ^1 is not rational in x"},
      {pool.mul({t, pool.add({pool.mul({sqrt(2), L}), x})}), t, IntegrationError::Kind::NotImplemented,
       "poly-in-log RDE: coefficient of θ^1 is not rational in x"},
      // Two logarithms, or a logarithm beside another exponential: declined.
      {pool.mul({t, L, L1}), t, IntegrationError::Kind::NotImplemented,
       "is not a polynomial or rational function over a supported algebraic extension"},
      {pool.mul({t2, L, t}), t2, IntegrationError::Kind::NotImplemented,
       "is not a polynomial or rational function over a supported algebraic extension"},
  };
  for (const Failure& c : failures) {
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(c.f, gen(c.theta), x, ctx, steps);
    ASSERT_FALSE(r) << plain_text(pool, c.f);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    EXPECT_NE(r.error().text.find(c.text), std::string::npos) << r.error().text;
    // A refused integrand must not leave the rule of a solved one among its steps.
    EXPECT_FALSE(has_rule(steps, "risch_exp_poly_in_log"));
  }
}

TEST(RadicalConstants, ShapesFieldsAndTheirPrinting) {
  ExprPool pool;
  const ExprId s2 = pool.func("sqrt", {pool.integer_i32(2)}), s3 = pool.func("sqrt", {pool.integer_i32(3)});
  const ExprId c2 = pool.func("cbrt", {pool.integer_i32(2)});
  const ExprId p2 = pool.pow(pool.integer_i32(2), pool.rational_i32(1, 2));
  // √3 met before √2 still gives a = 2, b = 3.
  auto two = classify_radical_constants(pool.add({s3, s2}), pool);
  ASSERT_TRUE(two && std::holds_alternative<TwoSqrts>(*two));
  const auto& ts = std::get<TwoSqrts>(*two);
  EXPECT_EQ(ts.a, 2);
  EXPECT_EQ(ts.b, 3);
  const ConstantField k = constant_number_field(*two);
  // Coefficients run from the constant term up. The field is generated by t = √2 + √3: t² = 5 +
  // 2√6, so (t² − 5)² = 24 and t⁴ − 10t² + 1 = 0.
  EXPECT_EQ(k.field.m, (QPoly{1, 0, -10, 0, 1}));
  // The images follow the order a, b and write each root in powers of t: √2 = (t³ − 9t)/2 and √3 =
  // (11t − t³)/2. Converting them back must give the very nodes of the input.
  EXPECT_EQ(kelem_to_expr(k.images[0].second, *two, pool), s2);
  EXPECT_EQ(kelem_to_expr(k.images[1].second, *two, pool), s3);
  // The element {0, 0, 1} is t², which has to print through the two roots as 5 + 2·√2·√3.
  EXPECT_EQ(plain_text(pool, kelem_to_expr({0, 0, 1}, *two, pool)), plain_text(pool, pool.add({pool.integer_i32(5), pool.mul({pool.integer_i32(2), pool.mul({s2, s3})})})));
  // √2 and 2^(1/2) are one square root; √2 with ∛2 is 2^(1/6); √2 with ∛3 has no field.
  auto one = classify_radical_constants(pool.add({s2, p2}), pool);
  ASSERT_TRUE(one && std::holds_alternative<Sqrt>(*one));
  auto sixth = classify_radical_constants(pool.add({s2, c2}), pool);
  ASSERT_TRUE(sixth && std::holds_alternative<Root>(*sixth));
  // √2 = 2^(3/6) and ∛2 = 2^(2/6), so 6 is the least common root order.
  EXPECT_EQ(std::get<Root>(*sixth).n, 6u);
  EXPECT_FALSE(classify_radical_constants(pool.add({s2, pool.func("cbrt", {pool.integer_i32(3)})}), pool));
  // Two independent square roots are the limit; a third gives no classification.
  EXPECT_FALSE(classify_radical_constants(pool.add({s2, s3, pool.func("sqrt", {pool.integer_i32(5)})}), pool));
  auto root = classify_radical_constants(pool.add({c2, pool.pow(pool.integer_i32(2), pool.rational_i32(1, 3))}), pool);
  ASSERT_TRUE(root && std::holds_alternative<Root>(*root));
  // cbrt(2) and 2^(1/3) count as one root, and the cbrt call is the node kept for it.
  EXPECT_EQ(std::get<Root>(*root).node, c2);
  // √2 and √8 = 2·√2 share one field; √2·√18 = 6 reads as a rational.
  auto r = radical_field(pool.add({s2, pool.func("sqrt", {pool.integer_i32(8)})}), pool);
  ASSERT_TRUE(r && std::holds_alternative<Sqrt>(r->constants));
  // √4 is the rational number 2, so there is no radical constant to classify.
  EXPECT_FALSE(classify_radical_constants(pool.func("sqrt", {pool.integer_i32(4)}), pool));
  const ExprId x = pool.symbol("x", Domain::Real);
  // A fraction 1/1 must come back as the plain integer, not as a quotient.
  EXPECT_EQ(kfrac_to_expr({{1}}, {{1}}, x, *one, pool), pool.integer_i32(1));
}

}  // namespace
