// The double-precision probes, the residue criterion's verdicts, the
// recogniser of radicals over the tower and the strategy's outcomes.
#include <gtest/gtest.h>

#include <cmath>

#include "derivative/diff.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "integrate/risch/radical/over_transcendental.hpp"
#include "integrate/risch/radical/convert.hpp"
#include "integrate/risch/radical/residue.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/radical.hpp"

using namespace quorvane;

namespace {

struct Probes : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId I(int64_t k) { return p.integer_i64(k); }
  ExprId Q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId add(std::vector<ExprId> v) { return p.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return p.mul(std::move(v)); }
  ExprId fn(const char* name, ExprId a) { return p.func(name, {a}); }
};

TEST_F(Probes, EvalF64Elementary) {
  struct Case {
    ExprId e;
    double t;
    bool ok;
    double value;  // NaN: the value must be NaN
  };
  const ExprId y = p.symbol("y", Domain::Real);
  const Case cases[] = {
      {x, 0.5, true, 0.5},
      {Q(3, 4), 0.5, true, 0.75},
      {add({p.pow(x, I(2)), I(1)}), 2.0, true, 5.0},
      {p.pow(x, Q(1, 2)), 4.0, true, 2.0},
      {fn("sqrt", x), -1.0, true, NAN},
      {fn("log", fn("exp", x)), 1.0, true, 1.0},
      {fn("cbrt", I(-8)), 0.5, true, -2.0},
      {fn("log", add({x, I(-1)})), 0.5, true, NAN},
      {p.pow(add({x, Q(-1, 2)}), I(-1)), 0.5, true, INFINITY},
      {mul({Q(3, 2), p.pow(x, I(2)), fn("exp", I(0))}), 0.5, true, 0.375},
      // Refused: other symbols, Float literals, other calls, other arities,
      // and a sum or product with one refused term.
      {y, 0.5, false, 0},
      {mul({p.float_(53, 0.5), x}), 0.5, false, 0},
      {add({x, p.float_(53, 1.0)}), 0.5, false, 0},
      {add({x, y}), 0.5, false, 0},
      {fn("sin", x), 0.5, false, 0},
      {p.func("atan2", {x, I(1)}), 0.5, false, 0},
      {p.func("log", {x, x}), 0.5, false, 0},
  };
  for (const Case& c : cases) {
    const auto v = eval_f64_elementary(c.e, x, p, c.t);
    ASSERT_EQ(v.has_value(), c.ok) << diagnostic_text(p.node(c.e));
    if (!v) continue;
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(*v));
    else
      EXPECT_DOUBLE_EQ(*v, c.value);
  }
}

TEST_F(Probes, NumericDerivativeCheck) {
  const ExprId log_x_minus_1 = fn("log", add({x, I(-1)}));
  // F = x·log(x − 1): NaN at 0.55, finite and agreeing at 1.3 and 2.1.
  const ExprId F1 = mul({x, log_x_minus_1});
  const ExprId f1 = add({log_x_minus_1, mul({x, p.pow(add({x, I(-1)}), I(-1))})});
  EXPECT_TRUE(numeric_derivative_check(F1, f1, x, p));
  // ∫log(x − 3/2): NaN at 0.55 and 1.3, one finite point is not enough.
  const ExprId shifted = add({x, Q(-3, 2)});
  const ExprId log_shifted = fn("log", shifted);
  EXPECT_FALSE(numeric_derivative_check(add({mul({shifted, log_shifted}), mul({I(-1), x})}), log_shifted, x, p));
  // A wrong candidate, and one whose derivative holds an unknown function.
  EXPECT_FALSE(numeric_derivative_check(p.pow(x, I(2)), x, x, p));
  EXPECT_FALSE(numeric_derivative_check(fn("sin", x), fn("cos", x), x, p));
  // The tolerance is relative to |f| + 1: 900 off an integrand of 1e9 passes, 2000 does not.
  const ExprId big = I(1000000000);
  EXPECT_TRUE(numeric_derivative_check(mul({big, x}), add({big, I(900)}), x, p));
  EXPECT_FALSE(numeric_derivative_check(mul({big, x}), add({big, I(2000)}), x, p));
}

TEST_F(Probes, TowerRadicals) {
  const ExprId a = add({fn("log", x), I(1)});
  const auto found = [&](ExprId e) { return find_tower_radical(e, x, p); };
  const auto r = found(mul({fn("sqrt", a), p.pow(a, Q(3, 2))}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->n, 2);
  EXPECT_EQ(r->radicand, a);
  EXPECT_FALSE(found(add({fn("sqrt", a), p.pow(a, Q(1, 3))})));
  EXPECT_FALSE(found(fn("sqrt", add({p.pow(x, I(2)), I(1)}))));
  EXPECT_FALSE(found(fn("sin", fn("sqrt", a))));
  EXPECT_EQ(found(fn("cbrt", a))->n, 3);
  // cbrt(a) and a^(1/3) count as one radical, but they are different roots where a < 0.
  EXPECT_EQ(found(add({fn("cbrt", a), p.pow(a, Q(1, 3))}))->n, 3);
  EXPECT_TRUE(mixes_cube_root_forms(add({fn("cbrt", a), p.pow(a, Q(2, 3))}), a, p));
  EXPECT_FALSE(mixes_cube_root_forms(mul({fn("cbrt", a), p.pow(a, I(-1))}), a, p));
}

// The verdicts over θ = exp(x) or log(x) for integrands f with one radical of
// radicand a: true only on a proof.
struct Criterion : Probes {
  bool verdict(ExprId theta, ExprId f, ExprId a, int64_t n) {
    const auto level = transcendental_level(theta, x, p);
    const auto A = texpr_from_expr(a, x, theta, p);
    const auto field = RadicalField::make(level->w, *A, uint64_t(n));
    auto c = radical_element_from_expr(f, uint64_t(n), a, *field, x, theta, p);
    EXPECT_TRUE(c) << diagnostic_text(p.node(f));
    return c && radical_residue_criterion(*c, *A, theta, n, x, p);
  }
};

TEST_F(Criterion, Verdicts) {
  for (const char* kind : {"exp", "log"}) {
    const ExprId t = fn(kind, x);
    const ExprId t_plus_x = add({t, x}), t_plus_2 = add({t, I(2)});
    const ExprId y = fn("sqrt", t_plus_2);
    const auto over = [&](ExprId num, ExprId den) { return mul({num, p.pow(den, I(-1))}); };
    // Residues ±√(2 − x)/(1 − x) (exp) and ±x·√(2 − x)/(x + 1) (log): not constant.
    EXPECT_TRUE(verdict(t, over(y, t_plus_x), t_plus_2, 2)) << kind;
    EXPECT_TRUE(verdict(t, over(fn("cbrt", t_plus_2), t_plus_x), t_plus_2, 3)) << kind;
    // No pole in θ.
    EXPECT_FALSE(verdict(t, mul({t, y}), t_plus_2, 2)) << kind;
    // A repeated factor of the denominator.
    EXPECT_FALSE(verdict(t, over(y, p.pow(t_plus_x, I(2))), t_plus_2, 2)) << kind;
    // Ramified: the radicand vanishes at the pole.
    EXPECT_FALSE(verdict(t, over(fn("sqrt", t_plus_x), t_plus_x), t_plus_x, 2)) << kind;
    // y² − (θ + x)² is reducible.
    const ExprId square = p.pow(t_plus_x, I(2));
    EXPECT_FALSE(verdict(t, over(fn("sqrt", square), add({t, I(1)})), square, 2)) << kind;
  }
  const ExprId e = fn("exp", x);
  const auto over = [&](ExprId num, ExprId den) { return mul({num, p.pow(den, I(-1))}); };
  // θ itself in the denominator of an exponential level: no proof from it.
  const ExprId a = add({e, x});
  EXPECT_FALSE(verdict(e, over(fn("sqrt", a), e), a, 2));
  // Constant residues ±√2 at θ = 1: √(eˣ + 1)/(eˣ − 1) is elementary.
  const ExprId b = add({e, I(1)});
  EXPECT_FALSE(verdict(e, over(fn("sqrt", b), add({e, I(-1)})), b, 2));
}

}  // namespace

namespace {

struct Strategy : Probes {
  IntegrationContext ctx = outermost_context(p);
  StrategyOutcome run(ExprId f) { return integrate_radical_over_transcendental(f, x, ctx); }
  // d/dx of F, for integrands whose answer is known.
  ExprId derivative(ExprId F) { return diff(F, x, p)->value; }
};

TEST_F(Strategy, DeclinesOutsideOneRadicalOverOneLevel) {
  const ExprId e = fn("exp", x), l = fn("log", x);
  const ExprId cases[] = {
      add({fn("sqrt", add({e, I(1)})), fn("cbrt", add({e, I(1)}))}),     // two radicals
      fn("sqrt", add({e, l})),                                          // two generators
      fn("sqrt", add({fn("exp", p.pow(x, I(-1))), I(1)})),              // exp(1/x)
      mul({fn("sin", x), fn("sqrt", add({e, I(1)}))}),                   // not in the extension
      // ∫log(x)²/(x + 1), the y-free part, is not elementary.
      add({mul({p.pow(l, I(2)), p.pow(add({x, I(1)}), I(-1))}), derivative(mul({x, fn("sqrt", add({l, x}))}))}),
  };
  for (ExprId f : cases) EXPECT_TRUE(std::holds_alternative<Declined>(run(f))) << diagnostic_text(p.node(f));
}

TEST_F(Strategy, AnswerAndProof) {
  const ExprId e = fn("exp", x);
  const ExprId f = derivative(add({mul({x, e}), mul({p.pow(x, I(2)), fn("sqrt", add({e, x}))})}));
  const StrategyOutcome r = run(f);
  ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r));
  const DerivedExpr& d = std::get<DerivedExpr>(r);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "risch_radical_over_transcendental");
  EXPECT_EQ(d.steps[0].before, f);
  EXPECT_EQ(d.steps[0].after, d.value);
  EXPECT_TRUE(numeric_derivative_check(d.value, f, x, p));

  const StrategyOutcome proof = run(mul({fn("sqrt", add({e, I(2)})), p.pow(add({e, x}), I(-1))}));
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(proof));
  const IntegrationError& err = std::get<IntegrationError>(proof);
  EXPECT_EQ(err.kind, IntegrationError::Kind::NonElementary);
  EXPECT_EQ(err.text,
            "radical-over-transcendental integrand fails the residue criterion (Ondrevar eq 16): R ∤ κ(R) in K[z], so "
            "no elementary antiderivative exists");
}

}  // namespace
