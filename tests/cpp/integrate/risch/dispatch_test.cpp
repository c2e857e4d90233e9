// The dispatcher of the tower integrator: the routing shapes, the generator
// list and the polynomial reading over one generator, the logarithmic case
// with its steps and refusals, the re-entry guard of base-field integration,
// and the dispatcher's own answers (fallback on mixed towers, its refusal).
#include <gtest/gtest.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/base_field.hpp"
#include "integrate/risch/tower/log_case.hpp"
#include "integrate/risch/risch_integrate.hpp"
#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/shape.hpp"
#include "kernel/display.hpp"
#include "../../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class Dispatch : public qtest::PoolFixture {
 protected:
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId ex(ExprId a) { return f("exp", a); }
  ExprId lg(ExprId a) { return f("log", a); }
  ExprId sum(std::vector<ExprId> v) { return p.add(std::move(v)); }
  ExprId prod(std::vector<ExprId> v) { return p.mul(std::move(v)); }

  std::vector<std::string> rules(const std::vector<RewriteStep>& steps) {
    std::vector<std::string> out;
    for (const RewriteStep& s : steps) out.emplace_back(s.rule);
    return out;
  }
  long count(const std::vector<RewriteStep>& steps, std::string_view rule) {
    return std::ranges::count_if(steps, [&](const RewriteStep& s) { return s.rule == rule; });
  }
};

TEST_F(Dispatch, RoutingShapes) {
  const ExprId e = ex(x), l = lg(x);
  struct Case {
    ExprId f;
    bool exp_shape, log_shape;
  };
  const Case cases[] = {
      {ex(pw(x, 2)), true, false},
      {ex(pw(x, -1)), true, false},
      {ex(f("sin", x)), true, false},
      {ex(p.pow(n(2), x)), false, false},  // 2^x has degree 0
      {e, false, false},
      {ex(sum({prod({n(2), x}), n(1)})), false, false},
      {prod({pw(x, 2), e}), true, false},
      {prod({x, e}), false, false},  // left to the rule table
      {prod({x, ex(prod({n(2), x}))}), true, false},
      {prod({sum({x, n(1)}), e}), true, false},
      {prod({x, sum({x, n(1)}), e}), false, false},  // the largest degree of one factor counts
      {prod({e, pw(x, -1)}), true, false},
      {prod({f("sqrt", x), e}), true, false},
      {prod({e, f("sin", x)}), false, false},
      {pw(prod({x, e}), 2), false, false},
      {pw(ex(pw(x, 2)), 3), true, false},
      {pw(l, 2), false, true},
      {p.pow(l, p.rational_i32(1, 2)), false, false},
      {prod({x, l}), false, true},
      {prod({n(2), l}), false, false},
      {prod({l, lg(sum({x, n(1)}))}), false, false},
      {l, false, false},
      {prod({x, lg(n(2))}), false, true},  // the argument is not examined
      {pw(prod({x, l}), 2), false, true},
      {prod({e, l}), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_exp_tower_shape(c.f, x, p), c.exp_shape) << plain_text(p, c.f);
    EXPECT_EQ(has_log_tower_shape(c.f, x, p), c.log_shape) << plain_text(p, c.f);
  }
  EXPECT_EQ(poly_degree_in_var(sum({pw(x, 3), prod({n(2), x})}), x, p), 3u);
  EXPECT_FALSE(poly_degree_in_var(pw(sum({x, n(1)}), 2), x, p));
  EXPECT_EQ(poly_degree_in_var(pw(y, 2), x, p), 0u);
  EXPECT_TRUE(has_var_radical(p.pow(sum({x, n(1)}), p.rational_i32(3, 2)), x, p));
  EXPECT_FALSE(has_var_radical(f("sin", f("sqrt", x)), x, p));
  EXPECT_FALSE(has_var_radical(prod({f("sqrt", n(2)), x}), x, p));
  // Both kinds of generator make a tower integrand without either shape.
  const ExprId mixed = sum({e, l});
  EXPECT_FALSE(has_exp_tower_shape(mixed, x, p) || has_log_tower_shape(mixed, x, p));
  EXPECT_TRUE(is_risch_tower_integrand(mixed, x, p));
  // One radical whose radicand holds a generator, with neither shape; a
  // radical of a polynomial is no tower integrand.
  const ExprId over_log = f("sqrt", sum({l, n(1)}));
  EXPECT_FALSE(has_exp_tower_shape(over_log, x, p) || has_log_tower_shape(over_log, x, p));
  EXPECT_TRUE(is_risch_tower_integrand(over_log, x, p));
  EXPECT_TRUE(is_risch_tower_integrand(prod({ex(pw(x, 2)), p.pow(sum({e, x}), p.rational_i32(1, 3))}), x, p));
  EXPECT_FALSE(is_risch_tower_integrand(f("sqrt", sum({pw(x, 2), n(1)})), x, p));
}

TEST_F(Dispatch, GeneratorsInWalkOrder) {
  const ExprId e = ex(x), ee = ex(e);
  auto gens = collect_tower_generators(prod({e, ee}), x, p);
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_EQ(gens[0].node, e);  // the smaller id comes first in the product
  EXPECT_EQ(gens[1].node, ee);
  gens = collect_tower_generators(ex(lg(x)), x, p);
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_EQ(gens[0].kind, TowerKind::Exp);
  EXPECT_EQ(gens[1].node, lg(x));
  // Calls of two arguments are not entered; one-argument calls are.
  EXPECT_TRUE(collect_tower_generators(p.func("atan2", {e, x}), x, p).empty());
  EXPECT_EQ(collect_tower_generators(f("sin", e), x, p).size(), 1u);
  EXPECT_TRUE(collect_tower_generators(sum({ex(n(2)), lg(n(3))}), x, p).empty());
}

TEST_F(Dispatch, PolynomialReadingOverOneGenerator) {
  const ExprId t = lg(x);
  auto c = theta_coefficients(sum({pw(t, 3), prod({n(2), t})}), t, p);
  ASSERT_TRUE(c);
  const std::vector<ExprId> want{n(0), sum({n(0), n(2)}), n(0), sum({n(0), n(1)})};
  EXPECT_EQ(*c, want);
  for (ExprId bad : {pw(t, -1), pw(sum({t, n(1)}), 2), f("sin", t)}) EXPECT_FALSE(theta_coefficients(bad, t, p));
  // Powers that cancel leave the product whole in c_0.
  const ExprId cancel = prod({x, t, pw(t, -1)});
  if (p.kind(cancel) == NodeKind::Mul) {
    c = theta_coefficients(cancel, t, p);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), 1u);
  }
  // Growth charges the budget and is capped by its step limit.
  push_budget(Budget{.max_steps = 10});
  try {
    (void)theta_coefficients(pw(t, 20), t, p);
    ADD_FAILURE() << "no budget stop";
  } catch (const BudgetExhausted& stop) {
    const auto* steps = std::get_if<BudgetError::Steps>(&stop.error.kind);
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->limit, 10u);
    EXPECT_EQ(steps->taken, 20u);
  }
  EXPECT_TRUE(theta_coefficients(pw(t, 5), t, p));
  pop_budget();
}

TEST_F(Dispatch, LogarithmicCaseSteps) {
  const TowerGenerator gen{TowerKind::Log, x, lg(x)};
  struct Case {
    ExprId f;
    long deriv_poly, ibp;
  };
  const Case cases[] = {
      {prod({lg(x), pw(x, -1)}), 1, 0},                      // 1/x is θ' itself
      {lg(x), 0, 1},                                         // by parts, B = x
      {prod({sum({pw(x, -1), n(1)}), lg(x)}), 0, 0},         // split: no named step at the top
      {prod({pw(x, 2), pw(lg(x), 2)}), 0, 2},                // one by-parts step per degree
  };
  for (const Case& c : cases) {
    IntegrationContext ctx = outermost_context(p);
    std::vector<RewriteStep> steps;
    CaseResult r = integrate_log_tower(c.f, gen, x, ctx, steps);
    ASSERT_TRUE(r) << plain_text(p, c.f) << ": " << r.error().text;
    EXPECT_EQ(count(steps, "risch_log_deriv_poly"), c.deriv_poly) << plain_text(p, c.f);
    EXPECT_EQ(count(steps, "risch_log_ibp"), c.ibp) << plain_text(p, c.f);
  }
  // ∫ log x: the by-parts step starts from the top coefficient 1.
  IntegrationContext ctx = outermost_context(p);
  std::vector<RewriteStep> steps;
  ASSERT_TRUE(integrate_log_tower(lg(x), gen, x, ctx, steps));
  const auto ibp = std::ranges::find_if(steps, [](const RewriteStep& s) { return s.rule == "risch_log_ibp"; });
  ASSERT_NE(ibp, steps.end());
  EXPECT_EQ(ibp->before, n(1));
}

TEST_F(Dispatch, LogarithmicCaseRefusals) {
  IntegrationContext ctx = outermost_context(p);
  std::vector<RewriteStep> steps;
  const TowerGenerator gen{TowerKind::Log, x, lg(x)};
  const ExprId inverse = pw(lg(x), -1);
  CaseResult r = integrate_log_tower(inverse, gen, x, ctx, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "could not decompose " + plain_text(p, inverse) + " as a polynomial in log(x)");
  r = integrate_log_tower(ex(pw(x, 2)), {TowerKind::Exp, pw(x, 2), ex(pw(x, 2))}, x, ctx, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "integrate_log_tower called with non-Log level");
  EXPECT_TRUE(steps.empty());
}

TEST_F(Dispatch, ReentryGuardRefusesTheOpenIntegration) {
  IntegrationContext ctx = outermost_context(p);
  std::vector<RewriteStep> steps;
  // Neither the rules nor rational integration take it, so the driver would be next.
  const ExprId c = pw(sum({ex(x), x}), -1), theta = lg(x);
  ctx.active_log_generators.insert({c, theta, x});
  CaseResult r = integrate_base(c, theta, x, ctx, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "lower-tower integration would re-enter the active log generator");
  EXPECT_EQ(ctx.active_log_generators.size(), 1u);
  // Closed again, the same integration runs (and is no re-entry refusal).
  ctx.active_log_generators.clear();
  r = integrate_base(c, theta, x, ctx, steps);
  EXPECT_TRUE(r || r.error().text != "lower-tower integration would re-enter the active log generator");
  EXPECT_TRUE(ctx.active_log_generators.empty());
  // A zero coefficient never reaches the rules.
  r = integrate_base(sum({x, prod({n(-1), x})}), theta, x, ctx, steps);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, n(0));
}

TEST_F(Dispatch, DispatcherAnswersAndRefusal) {
  IntegrationContext ctx = outermost_context(p);
  // A constant logarithm is no generator: the dispatcher's refusal with an empty list.
  IntegrationResult r = risch_integrate(prod({x, lg(n(2))}), x, ctx);
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_EQ(std::get<IntegrationError>(r).text,
            "Risch: generators [] involve interactions not yet supported (Ondrevar 2005, §5.8–5.9, §8)");

  // A mixed tower no engine reads whole, not a sum: every generator is listed.
  const ExprId mixed = prod({lg(x), lg(sum({x, n(1)})), ex(x)});
  r = risch_integrate(mixed, x, ctx);
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  std::string list;
  for (const TowerGenerator& g : collect_tower_generators(mixed, x, p))
    list += (list.empty() ? "\"" : ", \"") + plain_text(p, g.node) + "\"";
  EXPECT_EQ(std::get<IntegrationError>(r).text,
            "Risch: generators [" + list + "] involve interactions not yet supported (Ondrevar 2005, §5.8–5.9, §8)");

  // A mixed sum no field engine reads whole (cos x lies outside every tower):
  // the exponential case takes it, its θ-free part through the rules.
  const ExprId terms = sum({prod({x, ex(pw(x, 2))}), prod({lg(lg(x)), pw(x, -1)}), p.func("cos", {x})});
  r = risch_integrate(terms, x, ctx);
  ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << std::get<IntegrationError>(r).text;
  const std::vector<std::string> names = rules(std::get<DerivedExpr>(r).steps);
  EXPECT_NE(std::ranges::find(names, "risch_exp"), names.end());
  EXPECT_NE(std::ranges::find(names, "risch_exp_rde"), names.end());

  // eˣ·sin x is no term of the exponential case (sin x is not rational in x):
  // the mixed sum goes term by term, eˣ·sin x through the rules.
  const ExprId split = sum({prod({ex(x), f("sin", x)}), prod({lg(lg(x)), pw(x, -1)})});
  r = risch_integrate(split, x, ctx);
  ASSERT_TRUE(std::holds_alternative<DerivedExpr>(r)) << std::get<IntegrationError>(r).text;
  const std::vector<std::string> split_names = rules(std::get<DerivedExpr>(r).steps);
  EXPECT_NE(std::ranges::find(split_names, "risch_log_ibp"), split_names.end());
  EXPECT_EQ(std::ranges::find(split_names, "risch_exp"), split_names.end());

  // An exponential-only tower: the exponential case's proof is the answer.
  r = risch_integrate(sum({ex(x), ex(ex(x))}), x, ctx);
  ASSERT_TRUE(std::holds_alternative<IntegrationError>(r));
  EXPECT_EQ(std::get<IntegrationError>(r).kind, IntegrationError::Kind::NonElementary);
}

}  // namespace
