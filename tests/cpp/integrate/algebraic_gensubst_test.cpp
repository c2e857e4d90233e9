// The power pullback, the generator substitution with its reduction and
// square-root normalisation, and the rationalising substitution of the
// algebraic integrator, run as strategies on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/substitution/generator_subst.hpp"
#include "integrate/algebraic/substitution/generator_subst_reduce.hpp"
#include "integrate/algebraic/substitution/generator_subst_sqrt.hpp"
#include "integrate/algebraic/substitution/pullback.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/substitution/subst.hpp"
#include "integrate/algebraic/substitution/subst_fit.hpp"
#include "integrate/driver/driver.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

// The cancel flag set for one scope.
struct CancelGuard {
  CancelGuard() { request_cancel(); }
  ~CancelGuard() { clear_cancel(); }
};

class gensubst : public qtest::PoolFixture {
 protected:
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId root(ExprId b, int32_t num, int32_t den) { return p.pow(b, p.rational_i32(num, den)); }
  ExprId sqrt(ExprId a) { return f("sqrt", a); }
  ExprId plus(ExprId a, int64_t c) { return p.add({a, n(c)}); }

  using Strategy = StrategyOutcome (*)(ExprId, ExprId, IntegrationContext&);
  // A budget stop that unwinds out of a strategy run on its own is the same
  // outcome as the one the driver would return for it.
  StrategyOutcome run(Strategy s, ExprId integrand) {
    IntegrationContext ctx = outermost_context(p);
    try {
      return s(integrand, x, ctx);
    } catch (const BudgetExhausted& stop) {
      return IntegrationError::from_budget(stop.error);
    }
  }

  // d/dx F equals the integrand at every sample point of either sign where
  // the integrand is real; at least `min_points` such points.
  void expect_antiderivative(ExprId F, ExprId integrand, std::initializer_list<double> points, int min_points = 4) {
    auto d = diff(F, x, p);
    ASSERT_TRUE(d);
    const ExprId D = simplify(d->value, p).value;
    int real = 0;
    for (double t : points) {
      auto want = try_eval_f64(integrand, {{x, t}}, p);
      if (!want || !std::isfinite(*want)) continue;
      auto got = try_eval_f64(D, {{x, t}}, p);
      ASSERT_TRUE(got && std::isfinite(*got)) << "F' has no value at " << t << ": " << plain_text(p, F);
      EXPECT_NEAR(*got, *want, 1e-8 * (1 + std::abs(*want))) << "at " << t << ": " << plain_text(p, F);
      ++real;
    }
    EXPECT_GE(real, min_points) << plain_text(p, F);
  }
};

TEST_F(gensubst, PullbackIntegratesPowerForms) {
  const ExprId x2 = pw(x, 2), x3 = pw(x, 3), x4 = pw(x, 4);
  // x·√(x² + 1), x³·√(x⁴ + 1), x²·(x³ + 1)^(1/3), x·(x² + 1)^(−1/3).
  for (ExprId integrand : {p.mul({x, sqrt(plus(x2, 1))}), p.mul({x3, sqrt(plus(x4, 1))}),
                           p.mul({x2, root(plus(x3, 1), 1, 3)}), p.mul({x, root(plus(x2, 1), -1, 3)})}) {
    StrategyOutcome r = run(power_pullback, integrand);
    ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << plain_text(p, integrand);
    const DerivedExpr& d = std::get<DerivedExpr>(r);
    ASSERT_FALSE(d.steps.empty());
    EXPECT_EQ(d.steps.back().rule, "alg_power_pullback");
    EXPECT_EQ(d.steps.back().before, integrand);
    expect_antiderivative(d.value, integrand, {-3.3, -1.7, -0.6, -0.2, 0.3, 0.9, 1.8, 2.9});
  }
}

TEST_F(gensubst, PullbackSplitFindsTheExponent) {
  const ExprId u = p.symbol("$pullback_u$", Domain::Real);
  const ExprId x_sqrt_x4 = p.mul({x, sqrt(plus(pw(x, 4), 1))});
  auto at4 = pullback_split(x_sqrt_x4, x, u, 4, p);
  ASSERT_TRUE(at4);
  EXPECT_EQ(at4->k, 1);  // x·g(x⁴) needs x³, so n = 4 is not taken
  auto at2 = pullback_split(x_sqrt_x4, x, u, 2, p);
  ASSERT_TRUE(at2);
  EXPECT_EQ(at2->k, 1);
  EXPECT_TRUE(is_free_of(at2->g, x, p));
  // The terms of x² + x have different remainders: no split.
  EXPECT_FALSE(pullback_split(p.add({pw(x, 2), x}), x, u, 2, p));
  // A power of u past the cap is refused before anything is integrated.
  const ExprId huge = p.integer(BigInt(mpz_class("1000000000000")));
  EXPECT_FALSE(pullback_split(p.pow(x, huge), x, u, 2, p));
  EXPECT_FALSE(pullback_split(pw(x, 4097), x, u, 2, p));
}

TEST_F(gensubst, PullbackDeclines) {
  const ExprId x2p1 = plus(pw(x, 2), 1);
  const ExprId one_minus_x2 = p.add({n(1), p.mul({n(-1), pw(x, 2)})});
  const ExprId huge = p.integer(BigInt(mpz_class("1000000000000")));
  for (ExprId integrand : {
           sqrt(x),                                        // the radicand carries x for every n
           p.mul({x, pw(x2p1, 3)}),                        // no fractional power
           p.mul({x, f("log", pw(x, 2))}),                 // no fractional power
           p.mul({sqrt(n(2)), x}),                         // the radical is free of x
           p.mul({p.pow(x, huge), root(one_minus_x2, -1, 2)}),  // exponent past every cap
       }) {
    StrategyOutcome r = run(power_pullback, integrand);
    EXPECT_TRUE(std::holds_alternative<Declined>(r)) << plain_text(p, integrand);
  }
  // Integrating in the placeholder itself: a pulled-back integrand is not pulled back again.
  const ExprId u = p.symbol("$pullback_u$", Domain::Real);
  IntegrationContext ctx = outermost_context(p);
  EXPECT_TRUE(std::holds_alternative<Declined>(power_pullback(p.mul({u, sqrt(plus(pw(u, 2), 1))}), u, ctx)));
}

TEST_F(gensubst, PullbackBudgetStopIsNotADecline) {
  push_budget(Budget{.max_steps = 3});
  StrategyOutcome r = run(power_pullback, p.mul({x, sqrt(plus(pw(x, 2), 1))}));
  pop_budget();
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_TRUE(is_budget_failure(std::get<IntegrationError>(r)));
}

// √R = A·√B/D with the square part A and the denominator D pulled out; the
// new form squares back to R.
TEST_F(gensubst, NormalisedRadicalSquaresBackToTheRadicand) {
  const ExprId t = p.symbol("$gensubst_t$", Domain::Real);
  const ExprId t_plus_1 = plus(t, 1);
  struct Case {
    ExprId R;
    RadicalVerdict verdict;
    std::optional<ExprId> sign_base;
  };
  const std::vector<Case> cases = {
      {p.mul({pw(t, 2), t_plus_1}), RadicalVerdict::Rewritten, t},  // t·√(t + 1)
      {p.mul({t_plus_1, pw(t, -1)}), RadicalVerdict::Rewritten, t},  // √(t² + t)/t
      {p.mul({n(9), pw(t_plus_1, 3)}), RadicalVerdict::Rewritten, std::nullopt},
      {p.mul({n(4), t}), RadicalVerdict::Unchanged, std::nullopt},  // a constant square stays inside
      {t, RadicalVerdict::Unchanged, std::nullopt},
      {f("log", t), RadicalVerdict::NotApplicable, std::nullopt},
  };
  for (const Case& c : cases) {
    const ExprId h = p.mul({t, sqrt(c.R)});
    const NormalisedRadical r = normalise_reduced_radical(h, c.R, t, p);
    ASSERT_EQ(r.verdict, c.verdict) << plain_text(p, c.R);
    if (r.verdict != RadicalVerdict::Rewritten) continue;
    if (c.sign_base) { EXPECT_EQ(r.sign_base, *c.sign_base) << plain_text(p, c.R); }
    EXPECT_TRUE(collect_sqrt_radicands(r.reduced, t, p).size() == 1) << plain_text(p, r.reduced);
    for (double at : {-2.7, -0.4, 0.6, 1.9}) {
      const auto R = try_eval_f64(c.R, {{t, at}}, p);
      const auto hv = try_eval_f64(r.reduced, {{t, at}}, p);
      const auto ratio = try_eval_f64(r.sign_ratio, {{t, at}}, p);
      if (!R || !std::isfinite(*R) || *R <= 0) continue;
      ASSERT_TRUE(hv && ratio) << plain_text(p, r.reduced);
      // |h| is unchanged, and the sign ratio is the sign it lost.
      EXPECT_NEAR(std::abs(*hv), std::abs(at) * std::sqrt(*R), 1e-9 * (1 + std::abs(*hv))) << plain_text(p, c.R);
      EXPECT_NEAR(*hv, *ratio * at * std::sqrt(*R), 1e-9 * (1 + std::abs(*hv))) << plain_text(p, c.R);
    }
  }
}

TEST_F(gensubst, SqrtRadicandsAndTheirPowers) {
  const ExprId t = p.symbol("$gensubst_t$", Domain::Real);
  const ExprId one_minus_t = p.add({n(1), p.mul({n(-1), t})});
  EXPECT_EQ(collect_sqrt_radicands(p.add({sqrt(t), root(one_minus_t, 3, 2), sqrt(n(2)), sqrt(t)}), t, p),
            (std::vector<ExprId>{t, one_minus_t}));
  const ExprId S = p.symbol("S", Domain::Real);
  const ExprId R = plus(t, 1);
  EXPECT_EQ(substitute_sqrt(p.add({root(R, 3, 2), root(R, -1, 2), sqrt(R), sqrt(t)}), R, S, p),
            p.add({pw(S, 3), pw(S, -1), S, sqrt(t)}));
}

constexpr GeneratorKind kAllKinds[] = {GeneratorKind::Tan,  GeneratorKind::Cot,  GeneratorKind::Sin,  GeneratorKind::Csc,
                                       GeneratorKind::Cos,  GeneratorKind::Sec,  GeneratorKind::Tanh, GeneratorKind::Coth,
                                       GeneratorKind::Sinh, GeneratorKind::Csch, GeneratorKind::Cosh, GeneratorKind::Sech,
                                       GeneratorKind::Exp};

// dt/dx of every kind is the derivative of its generator, sign included, and
// dx/dt its reciprocal; a wrong sign integrates ∫h dt to −F.
TEST_F(gensubst, GeneratorDerivativeFactorIsTheDerivative) {
  const ExprId u = p.add({p.mul({n(2), x}), n(1)});
  for (GeneratorKind k : kAllKinds) {
    const ExprId g = generator_of(k, u, p);
    auto d = diff(g, x, p);
    ASSERT_TRUE(d);
    const ExprId up = generator_derivative_factor(k, u, mpq_class(2), +1, p);
    const ExprId down = generator_derivative_factor(k, u, mpq_class(2), -1, p);
    for (double at : {-1.37, -0.61, 0.23, 0.87}) {
      const auto want = try_eval_f64(d->value, {{x, at}}, p);
      const auto got = try_eval_f64(up, {{x, at}}, p);
      const auto inv = try_eval_f64(down, {{x, at}}, p);
      ASSERT_TRUE(want && got && inv) << int(k);
      EXPECT_NEAR(*got, *want, 1e-9 * (1 + std::abs(*want))) << "kind " << int(k) << " at " << at;
      EXPECT_NEAR(*got * *inv, 1.0, 1e-9) << "kind " << int(k);
    }
  }
}

TEST_F(gensubst, ReductionUnderAGenerator) {
  const ExprId t = p.symbol("$gensubst_t$", Domain::Real);
  const ExprId sin_x = f("sin", x), cos_x = f("cos", x);
  // cos³x·√(sin x) under t = sin x: (1 − t²)·√t.
  const ExprId f1 = p.mul({pw(cos_x, 3), sqrt(sin_x)});
  GeneratorReduction r = reduce_under_generator(f1, f1, x, x, mpq_class(1), GeneratorKind::Sin, t, p);
  ASSERT_EQ(r.status, GeneratorReduction::Status::Plain);
  EXPECT_EQ(r.generator, sin_x);
  for (double at : {0.2, 0.5, 0.9}) {
    const auto h = try_eval_f64(r.reduced, {{t, at}}, p);
    ASSERT_TRUE(h);
    EXPECT_NEAR(*h, (1 - at * at) * std::sqrt(at), 1e-12);
  }
  // √(sin x) leaves cos(x)^−1, an odd power of the partner: not under Sin.
  EXPECT_EQ(reduce_under_generator(sqrt(sin_x), sqrt(sin_x), x, x, mpq_class(1), GeneratorKind::Sin, t, p).status,
            GeneratorReduction::Status::NotApplicable);
  // A call of x the kind cannot express (log x) makes it not applicable.
  const ExprId f2 = p.mul({cos_x, sqrt(sin_x), f("log", x)});
  EXPECT_EQ(reduce_under_generator(f2, f2, x, x, mpq_class(1), GeneratorKind::Sin, t, p).status,
            GeneratorReduction::Status::NotApplicable);
  // √(sin²x·(1 + sin x))·cos x under Sin: the square t² comes out of the root.
  const ExprId f3 = p.mul({cos_x, sqrt(p.mul({pw(sin_x, 2), plus(sin_x, 1)}))});
  r = reduce_under_generator(f3, f3, x, x, mpq_class(1), GeneratorKind::Sin, t, p);
  ASSERT_EQ(r.status, GeneratorReduction::Status::RootRewritten);
  EXPECT_TRUE(r.has_sign_base);
  EXPECT_EQ(r.sign_base, t);
  // Cot's generator is the reciprocal of tan, not a cot call.
  EXPECT_EQ(generator_of(GeneratorKind::Cot, x, p), pw(f("tan", x), -1));
}

TEST_F(gensubst, ExponentialsAsPowersOfTheGenerator) {
  const ExprId u = p.add({p.mul({n(2), x}), n(1)});
  const ExprId e45 = f("exp", p.add({p.mul({n(4), x}), n(5)}));
  EXPECT_EQ(rewrite_exp_powers(e45, x, u, mpq_class(2), mpq_class(1), p),
            p.mul({f("exp", n(3)), pw(f("exp", u), 2)}));
  const ExprId e3 = f("exp", p.mul({n(3), x}));  // slope 3/2 of u's: unchanged
  EXPECT_EQ(rewrite_exp_powers(e3, x, u, mpq_class(2), mpq_class(1), p), e3);
}

TEST_F(gensubst, GeneratorSearchHelpers) {
  const ExprId two_x_1 = p.add({p.mul({n(2), x}), n(1)});
  EXPECT_TRUE(has_nonpolynomial_radicand(sqrt(plus(f("exp", x), 1)), x, p));
  EXPECT_TRUE(has_nonpolynomial_radicand(p.mul({x, root(f("sin", x), 3, 2)}), x, p));
  EXPECT_FALSE(has_nonpolynomial_radicand(sqrt(plus(pw(x, 2), 1)), x, p));
  EXPECT_FALSE(has_nonpolynomial_radicand(p.mul({sqrt(n(2)), f("sin", x)}), x, p));
  // tan of an x-free argument stays.
  const ExprId tan_u = f("tan", two_x_1), tan_2 = f("tan", n(2));
  EXPECT_EQ(expand_tan_tanh(p.add({tan_u, tan_2}), x, p),
            p.add({p.mul({f("sin", two_x_1), pw(f("cos", two_x_1), -1)}), tan_2}));
  const ExprId e = p.add({f("sin", x), f("exp", two_x_1), f("cosh", x), f("sin", n(3)), f("log", x)});
  EXPECT_EQ(collect_generator_arguments(e, x, p), (std::vector<ExprId>{x, two_x_1}));
  const auto heads = collect_generator_functions(e, x, p);
  EXPECT_TRUE(heads.contains(Head::sin) && heads.contains(Head::cosh));
  EXPECT_FALSE(heads.contains(Head::exp));
}

// Integrands the substitutions do not take, and the nesting mode after each call.
TEST_F(gensubst, SubstitutionsDecline) {
  const ExprId tan_x = f("tan", x);
  const std::vector<ExprId> rationalising_declines = {
      p.mul({sqrt(tan_x), sqrt(f("cot", x))}),                 // two radicands
      p.mul({x, sqrt(tan_x)}),                                 // x outside the radicand
      p.mul({root(tan_x, 1, 5), root(tan_x, 1, 3)}),           // N = 15
      sqrt(plus(pw(x, 2), 1)),                                 // polynomial radicand
      sqrt(f("sin", x)),                                       // not tan, cot, tanh or exp
      sqrt(f("exp", pw(x, 2))),                                // argument not linear
  };
  for (ExprId integrand : rationalising_declines) {
    IntegrationContext ctx = outermost_context(p);
    EXPECT_TRUE(std::holds_alternative<Declined>(integrate_rationalizing_substitution(integrand, x, ctx)))
        << plain_text(p, integrand);
    EXPECT_EQ(ctx.nesting_mode, IntegrationContext::Nesting::TopLevel);
  }
  const std::vector<ExprId> generator_declines = {
      sqrt(plus(pw(x, 2), 1)),                     // polynomial radicand
      sqrt(plus(f("sin", pw(x, 2)), 2)),           // the only argument is not linear
      sqrt(plus(f("log", x), 2)),                  // no generator in it
  };
  for (ExprId integrand : generator_declines) {
    IntegrationContext ctx = outermost_context(p);
    EXPECT_TRUE(std::holds_alternative<Declined>(integrate_generator_substitution(integrand, x, ctx)))
        << plain_text(p, integrand);
  }
  // Integrating in the placeholder itself.
  const ExprId t = p.symbol("$gensubst_t$", Domain::Real);
  IntegrationContext ctx = outermost_context(p);
  EXPECT_TRUE(std::holds_alternative<Declined>(integrate_generator_substitution(sqrt(plus(f("exp", t), 1)), t, ctx)));
}

TEST_F(gensubst, SubstitutionAnswersAndTheirSteps) {
  struct Case {
    Strategy run;
    ExprId integrand;
    std::string_view rule;
  };
  const std::vector<Case> cases = {
      {integrate_generator_substitution, sqrt(plus(f("exp", x), 1)), "generator_substitution"},
      {integrate_generator_substitution, p.mul({f("sinh", x), sqrt(f("cosh", x))}), "generator_substitution"},
      {integrate_rationalizing_substitution, sqrt(f("tanh", x)), "rationalizing_substitution"},
      {integrate_rationalizing_substitution, pw(plus(sqrt(f("exp", p.add({p.mul({n(2), x}), n(1)}))), 1), -1),
       "rationalizing_substitution"},
  };
  for (const Case& c : cases) {
    IntegrationContext ctx = outermost_context(p);
    StrategyOutcome r = c.run(c.integrand, x, ctx);
    EXPECT_EQ(ctx.nesting_mode, IntegrationContext::Nesting::TopLevel);
    ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << plain_text(p, c.integrand);
    const DerivedExpr& d = std::get<DerivedExpr>(r);
    ASSERT_EQ(d.steps.size(), 1u);
    EXPECT_EQ(d.steps[0].rule, c.rule);
    EXPECT_EQ(d.steps[0].before, c.integrand);
    EXPECT_EQ(d.steps[0].after, d.value);
    expect_antiderivative(d.value, c.integrand, {-2.1, -0.7, -0.15, 0.4, 1.3, 2.6}, 3);
  }
}

TEST_F(gensubst, SubstitutionBudgetStopsAreNotDeclines) {
  for (Strategy s : {Strategy(integrate_generator_substitution), Strategy(integrate_rationalizing_substitution)}) {
    const ExprId integrand = s == Strategy(integrate_generator_substitution) ? sqrt(plus(f("exp", x), 1)) : sqrt(f("tanh", x));
    CancelGuard cancel;
    StrategyOutcome r = run(s, integrand);
    ASSERT_TRUE(std::holds_alternative<IntegrationError>(r)) << plain_text(p, integrand);
    EXPECT_TRUE(is_budget_failure(std::get<IntegrationError>(r)));
  }
}

// The fitted ansatz: its constants are confirmed against the exact
// denominator, so a root no closed form of the recogniser matches (∛2) gives
// no candidate, never one with the double's rational value in it.
TEST_F(gensubst, FittedAntiderivativeConfirmsItsConstants) {
  const ExprId u = p.symbol("u", Domain::Real);
  const auto q = [](std::initializer_list<int> c) {
    QPoly out;
    for (int v : c) out.push_back(mpq_class(v));
    return out;
  };
  struct Case {
    QPoly num, den;
    double (*value)(double);
  };
  // 2u²/(1 + u⁴); the same over (1 + u⁴)², whose multiplicity comes from the
  // exact squarefree decomposition; 1/((u − 1)²·(u² + 1)), a double real root beside a pair.
  const std::vector<Case> cases = {
      {q({0, 0, 2}), q({1, 0, 0, 0, 1}), [](double t) { return 2 * t * t / (1 + t * t * t * t); }},
      {q({0, 0, 2}), q({1, 0, 0, 0, 2, 0, 0, 0, 1}),
       [](double t) { return 2 * t * t / ((1 + t * t * t * t) * (1 + t * t * t * t)); }},
      {q({1}), q({1, -2, 2, -2, 1}), [](double t) { return 1 / ((t - 1) * (t - 1) * (t * t + 1)); }},
  };
  for (const Case& c : cases) {
    auto F = fitted_rational_antiderivative(c.num, c.den, u, p);
    ASSERT_TRUE(F);
    auto d = diff(*F, u, p);
    ASSERT_TRUE(d);
    for (double at : {-2.3, -0.4, 0.7, 1.9}) {
      const auto got = try_eval_f64(d->value, {{u, at}}, p);
      ASSERT_TRUE(got) << plain_text(p, *F);
      EXPECT_NEAR(*got, c.value(at), 1e-11 * (1 + std::abs(c.value(at)))) << plain_text(p, *F);
    }
  }
  EXPECT_FALSE(fitted_rational_antiderivative(q({1}), q({-2, 0, 0, 1}), u, p));  // 1/(u³ − 2)
  // Denominators of numeric degree past 8 are not fitted.
  EXPECT_FALSE(fitted_rational_antiderivative(q({1}), q({1, 0, 0, 0, 0, 0, 0, 0, 0, 1}), u, p));
}

}  // namespace
