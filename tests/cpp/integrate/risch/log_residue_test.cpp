// The top-coefficient test of the logarithmic case over K(x): its three
// answers, the proofs it gives integrate_log_tower and the dispatcher, the
// shapes that skip it, and derivatives of known antiderivatives that must
// never be refuted.
#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/rde/constant_field_antiderivative.hpp"
#include "integrate/risch/tower/log_case.hpp"
#include "integrate/risch/radical/field.hpp"
#include "integrate/risch/tower/residue_test_k.hpp"
#include "integrate/risch/risch_integrate.hpp"
#include "kernel/display.hpp"
#include "../../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

const NumberField kSqrt2{{-2, 0, 1}};
const KPoly kOne{{1}};
const KPoly kX{{}, {1}};
const KPoly kXMinusRoot2{{0, -1}, {1}};
const KPoly kXSquaredMinus2{{-2}, {}, {1}};

TEST(PrimitiveResidueTest, VerdictsOverQSqrt2) {
  // a = 1/(x − √2) against η = 1/x: the pole at √2 has no counterpart in η.
  EXPECT_TRUE(std::holds_alternative<ResidueTestNoSolution>(
      primitive_residue_test_k(kSqrt2, kOne, kXMinusRoot2, kOne, kX, 1)));
  EXPECT_TRUE(std::holds_alternative<ResidueTestNoSolution>(
      primitive_residue_test_k(kSqrt2, kOne, kXSquaredMinus2, kOne, kX, 2)));
  // √2/x = 2·c·(1/x) with c = √2/2; x + 1/x² has no residue at all (c = 0).
  auto r = primitive_residue_test_k(kSqrt2, KPoly{{0, 1}}, kX, kOne, kX, 1);
  ASSERT_TRUE(std::holds_alternative<ResidueTestPassed>(r));
  EXPECT_EQ(kSqrt2.reduce(std::get<ResidueTestPassed>(r).c), (KElem{0, mpq_class(1, 2)}));
  r = primitive_residue_test_k(kSqrt2, KPoly{{1}, {}, {}, {1}}, KPoly{{}, {}, {1}}, kOne, kX, 3);
  ASSERT_TRUE(std::holds_alternative<ResidueTestPassed>(r));
  EXPECT_TRUE(qpoly_is_zero(kSqrt2.reduce(std::get<ResidueTestPassed>(r).c)));
  // θ = log(x − √2): its own derivative passes with c = 1/(k+1).
  r = primitive_residue_test_k(kSqrt2, kOne, kXMinusRoot2, kOne, kXMinusRoot2, 1);
  ASSERT_TRUE(std::holds_alternative<ResidueTestPassed>(r));
  EXPECT_EQ(kSqrt2.reduce(std::get<ResidueTestPassed>(r).c), (KElem{mpq_class(1, 2)}));
  // η = 1/x² is a derivative: θ would not be transcendental, so no verdict.
  EXPECT_TRUE(std::holds_alternative<ResidueTestNoVerdict>(
      primitive_residue_test_k(kSqrt2, kOne, kXMinusRoot2, kOne, KPoly{{}, {}, {1}}, 1)));
}

TEST(PrimitiveResidueTest, BudgetStopIsNoVerdict) {
  push_budget(Budget{.max_steps = 0});
  const auto r = primitive_residue_test_k(kSqrt2, kOne, kXMinusRoot2, kOne, kX, 1);
  pop_budget();
  EXPECT_TRUE(std::holds_alternative<ResidueTestNoVerdict>(r));
}

class LogResidue : public qtest::PoolFixture {
 protected:
  ExprId lg(ExprId a) { return f("log", a); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId r2() { return f("sqrt", n(2)); }
  ExprId minus(ExprId a, ExprId b) { return p.add({a, p.mul({n(-1), b})}); }
  ExprId over(ExprId a, ExprId b) { return p.mul({a, pw(b, -1)}); }
  TowerGenerator log_of(ExprId g) { return {TowerKind::Log, g, lg(g)}; }

  CaseResult run(ExprId f, const TowerGenerator& gen) {
    IntegrationContext ctx = outermost_context(p);
    std::vector<RewriteStep> steps;
    return integrate_log_tower(f, gen, x, ctx, steps);
  }
  static bool proved(const CaseResult& r) { return !r && r.error().kind == IntegrationError::Kind::NonElementary; }
  static bool proved(const IntegrationResult& r) {
    const auto* e = std::get_if<IntegrationError>(&r);
    return e && e->kind == IntegrationError::Kind::NonElementary;
  }
};

TEST_F(LogResidue, ProofsOfTheLogarithmicCase) {
  const ExprId l = lg(x);
  const ExprId cases[] = {
      over(l, minus(x, r2())),                                       // log(x)/(x − √2)
      // log(x)·(1/(x² − 2) + √2/x): residue √2 at 0 but ±√2/4 at ±√2
      p.mul({l, p.add({over(n(1), minus(pw(x, 2), n(2))), over(r2(), x)})}),
      p.add({over(pw(l, 2), minus(x, r2())), l, over(r2(), x)}),     // degree 2, lower terms over K(x)
  };
  for (ExprId c : cases) {
    const CaseResult r = run(c, log_of(x));
    ASSERT_TRUE(proved(r)) << plain_text(p, c) << ": " << (r ? plain_text(p, *r) : r.error().text);
    EXPECT_EQ(r.error().text,
              "∫ Σ c_k·log(x)^k dx: the top coefficient has a K-irrational pole whose residue is not a constant "
              "multiple of the tower generator's logarithmic derivative — Ondrevar eq (18) (primitive case) has no "
              "solution, so the integral is non-elementary (dilogarithm-type) (Ondrevar 2005, Symbolic Integration "
              "I, §5.10)");
    // The dispatcher keeps the proof: one logarithm, f a polynomial in it.
    IntegrationContext ctx = outermost_context(p);
    EXPECT_TRUE(proved(risch_integrate(c, x, ctx))) << plain_text(p, c);
  }
}

TEST_F(LogResidue, PassesAndSkipsStillIntegrate) {
  const ExprId l = lg(x), lm = lg(minus(x, r2()));
  struct Case {
    ExprId f;
    TowerGenerator gen;
  };
  const Case cases[] = {
      {p.mul({r2(), l, pw(x, -1)}), log_of(x)},                        // √2·θ' itself
      {p.mul({r2(), x, l}), log_of(x)},                                // by parts, no pole
      {over(lm, minus(x, r2())), log_of(minus(x, r2()))},              // θ'·θ for θ = log(x − √2)
  };
  for (const Case& c : cases) {
    const CaseResult r = run(c.f, c.gen);
    EXPECT_FALSE(proved(r)) << plain_text(p, c.f);
  }
  // Two logarithms: a proof could rest on a relation between them, so the
  // dispatcher never reports one from this case.
  const ExprId two = p.add({over(l, minus(x, r2())), lg(p.mul({n(2), x}))});
  IntegrationContext ctx = outermost_context(p);
  const IntegrationResult r = risch_integrate(two, x, ctx);
  const auto* e = std::get_if<IntegrationError>(&r);
  EXPECT_FALSE(e && e->text.starts_with("∫ Σ c_k")) << plain_text(p, two);
  // A constant factor that may be zero (log 6 − log 2 − log 3) proves nothing.
  const ExprId maybe_zero = p.add({lg(n(6)), p.mul({n(-1), lg(n(2))}), p.mul({n(-1), lg(n(3))})});
  const ExprId hidden = p.mul({maybe_zero, over(l, minus(x, r2()))});
  const CaseResult z = run(hidden, log_of(x));
  EXPECT_FALSE(proved(z)) << plain_text(p, hidden);
  // A lower coefficient with another radical skips the test.
  const ExprId other = p.add({over(l, minus(x, r2())), over(n(1), p.add({x, f("sqrt", n(3))}))});
  const CaseResult s = run(other, log_of(x));
  EXPECT_TRUE(s || !s.error().text.starts_with("∫ Σ c_k")) << plain_text(p, other);
}

TEST_F(LogResidue, DerivativesOfElementaryAntiderivativesAreNeverRefuted) {
  // F polynomial in θ with √2 in its coefficients: f = F' must integrate or
  // decline, never be proved non-elementary.
  const ExprId l = lg(x), lm = lg(minus(x, r2()));
  const ExprId antiderivatives[] = {
      over(pw(l, 2), p.add({x, r2()})),
      p.mul({r2(), x, pw(l, 2)}),
      p.add({over(l, minus(pw(x, 2), n(2))), p.mul({r2(), l})}),
      p.add({p.mul({over(n(1), minus(x, r2())), pw(l, 3)}), p.mul({x, l})}),
      p.add({p.mul({minus(x, r2()), pw(lm, 2)}), over(lm, p.add({x, r2()}))}),
  };
  int answered = 0;
  for (ExprId F : antiderivatives) {
    auto d = diff(F, x, p);
    ASSERT_TRUE(d);
    const ExprId fx = d->value;
    for (const TowerGenerator& gen : collect_tower_generators(fx, x, p)) {
      const CaseResult r = run(fx, gen);
      EXPECT_FALSE(proved(r)) << plain_text(p, fx) << ": " << r.error().text;
      answered += r.has_value();
    }
    IntegrationContext ctx = outermost_context(p);
    EXPECT_FALSE(proved(risch_integrate(fx, x, ctx))) << plain_text(p, fx);
  }
  EXPECT_GE(answered, 4);
}

TEST_F(LogResidue, RationalAntiderivativeOverTheRadicalField) {
  // (x + √2)/(x − √2)³ = 1/(x − √2)² + 2√2/(x − √2)³ has the antiderivative
  // −1/(x − √2) − √2/(x − √2)².
  const ExprId d = minus(x, r2());
  const ExprId fx = over(p.add({x, r2()}), pw(d, 3));
  const auto F = rational_antiderivative_over_constant_field(fx, x, p);
  ASSERT_TRUE(F);
  auto dF = diff(*F, x, p);
  ASSERT_TRUE(dF);
  // F' = f compared over Q(√2)(x): the simplifier need not cancel (x − √2).
  const auto k = radical_field(fx, p);
  ASSERT_TRUE(k);
  auto a = expr_to_kx_fraction(dF->value, x, k->k.images, k->k.field, p);
  auto b = expr_to_kx_fraction(fx, x, k->k.images, k->k.field, p);
  ASSERT_TRUE(a && *a && b && *b) << plain_text(p, *F);
  const NumberField& K = k->k.field;
  EXPECT_TRUE(kpoly_eq(K.poly_mul((*a)->num, (*b)->den), K.poly_mul((*b)->num, (*a)->den))) << plain_text(p, *F);
  // A logarithmic part, no radicals, or another function: none.
  EXPECT_FALSE(rational_antiderivative_over_constant_field(over(n(1), d), x, p));
  EXPECT_FALSE(rational_antiderivative_over_constant_field(pw(x, -2), x, p));
  EXPECT_FALSE(rational_antiderivative_over_constant_field(over(lg(x), d), x, p));
}

}  // namespace
