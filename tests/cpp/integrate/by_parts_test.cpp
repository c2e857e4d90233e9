// Integration by parts: the term utilities, the power and root rewrites, the
// alternative forms, the choice of u and the chain (with the cyclic case).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/driver/by_parts.hpp"
#include "integrate/driver/by_parts_forms.hpp"
#include "integrate/driver/by_parts_rules.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/display.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;
using namespace quorvane::by_parts;

namespace {

class ByParts : public qtest::PoolFixture {
 protected:
  IntegrationContext ctx = outermost_context(p);
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId root(ExprId g) { return p.func("sqrt", {g}); }
  ExprId neg(ExprId e) { return p.mul({n(-1), e}); }

  double at(ExprId e, double t) {
    F64Bindings b;
    b.emplace(x, t);
    return try_eval_f64(e, b, p).value_or(std::nan(""));
  }
  // e and want agree at the given points (every value finite).
  void expect_same_values(ExprId e, ExprId want, std::initializer_list<double> points) {
    for (double t : points) {
      SCOPED_TRACE(plain_text(p, e) + " at " + std::to_string(t));
      ASSERT_TRUE(std::isfinite(at(want, t)));
      EXPECT_NEAR(at(e, t), at(want, t), 1e-12 * (1 + std::fabs(at(want, t))));
    }
  }
};

TEST_F(ByParts, DependenceCoefficientsAndSizes) {
  const ExprId piece = p.piecewise({{p.gt(y, n(0)), n(1)}}, n(2));
  const ExprId piece_x = p.piecewise({{p.gt(x, n(0)), x}}, n(2));
  struct Dep {
    ExprId e;
    bool free, holds_x;
  };
  for (const Dep& c : {Dep{y, true, false}, Dep{x, false, true}, Dep{p.add({p.func("sin", {x}), y}), false, true},
                       Dep{piece, false, false}, Dep{piece_x, false, false}, Dep{p.big_o(x), false, false}}) {
    SCOPED_TRACE(plain_text(p, c.e));
    EXPECT_EQ(free_of_var(c.e, x, p), c.free);
    EXPECT_EQ(occurs_in(c.e, x, p), c.holds_x);
  }

  struct Split {
    ExprId t;
    mpq_class c;
    ExprId rest;
  };
  const ExprId float_coefficient = p.mul({p.float_(53, 2.5), x});
  for (const Split& c : {Split{p.mul({n(3), p.rational_i32(1, 2), x, y}), mpq_class(3, 2), p.mul({x, y})},
                         Split{p.mul({n(2), x}), mpq_class(2), x}, Split{p.add({x, n(1)}), 1, p.add({x, n(1)})},
                         Split{float_coefficient, 1, float_coefficient}, Split{n(7), 7, n(1)}}) {
    const CoefficientSplit s = split_rational_coefficient(c.t, p);
    EXPECT_EQ(s.coefficient, c.c) << plain_text(p, c.t);
    EXPECT_EQ(s.rest, c.rest) << plain_text(p, c.t);
  }

  const ExprId half = p.rational_i32(1, 2);
  const ExprId xy = p.mul({x, y});
  struct Merge {
    ExprId e, want;
  };
  for (const Merge& c : {Merge{p.add({p.mul({n(2), x}), p.mul({n(3), x})}), p.mul({n(5), x})},
                         Merge{p.add({x, neg(x)}), n(0)},
                         Merge{p.add({p.mul({n(2), x}), n(1), n(3)}), p.add({p.mul({n(2), x}), n(4)})},
                         Merge{p.add({p.mul({half, x}), p.mul({half, x})}), x},
                         Merge{p.add({xy, p.mul({n(2), p.mul({y, x})})}), p.mul({n(3), xy})},
                         // Inside a call too: the rebuild is bottom-up.
                         Merge{p.func("sin", {p.add({x, x})}), p.func("sin", {p.mul({n(2), x})})}}) {
    EXPECT_EQ(merge_like_terms(c.e, p), c.want) << plain_text(p, c.e);
  }

  const ExprId x_exp = p.mul({x, p.func("exp", {x})});
  EXPECT_EQ(term_size(p.mul({n(7), x_exp}), p), 4u);
  EXPECT_EQ(term_size(x_exp, p), 4u);
  EXPECT_EQ(expr_tree_size(p.add({pw(x, 2), p.func("sin", {x})}), p), 5u);
  // A deeply shared expression counts every use and saturates instead of wrapping.
  ExprId shared = x;
  for (int i = 0; i < 80; ++i) shared = p.add({shared, p.mul({n(2), shared})});
  EXPECT_EQ(expr_tree_size(shared, p), std::numeric_limits<uint64_t>::max());

  EXPECT_EQ(product_of_factors({}, p), n(1));
  EXPECT_TRUE(is_numeric_zero(p.float_(53, -0.0), p));
  EXPECT_TRUE(is_numeric_zero(n(0), p));
  EXPECT_FALSE(is_numeric_zero(p.float_(53, std::nan("")), p));
  EXPECT_FALSE(is_numeric_zero(p.float_(53, INFINITY), p));
  EXPECT_FALSE(is_numeric_zero(p.add({x, neg(x)}), p));
  EXPECT_TRUE(is_integer_one(n(1), p));
  EXPECT_FALSE(is_integer_one(p.float_(53, 1.0), p));
}

TEST_F(ByParts, IntegerPowersAndConjugates) {
  const ExprId g = p.add({x, n(1)});
  const ExprId s = root(g);
  const ExprId big = p.integer(BigInt(mpz_class(1) << 40));
  struct Case {
    ExprId e, want;
  };
  for (const Case& c : {
           Case{pw(s, 5), p.mul({pw(g, 2), pw(s, 1)})},
           Case{pw(s, -3), p.mul({pw(g, -1), pw(s, -1)})},
           Case{pw(s, 4), pw(g, 2)},
           Case{pw(s, 1), pw(s, 1)},
           Case{pw(s, -1), pw(s, -1)},
           Case{pw(pw(x, 2), 3), pw(x, 6)},
           Case{p.pow(p.pow(x, big), big), p.pow(p.pow(x, big), big)},  // 2^80 does not fit
           Case{pw(p.mul({x, y}), -2), p.mul({pw(x, -2), pw(y, -2)})},
       }) {
    EXPECT_EQ(normalize_integer_powers(c.e, p), c.want) << plain_text(p, c.e);
  }

  // Nesting past the depth guard is left alone, and the iterative walks still answer.
  ExprId deep = x;
  for (int i = 0; i < 5000; ++i) deep = pw(deep, 2);
  EXPECT_EQ(normalize_integer_powers(deep, p), deep);
  EXPECT_FALSE(free_of_var(deep, x, p));
  EXPECT_EQ(expr_tree_size(deep, p), 10000u);

  // 1/(1 + √x): the conjugate moves the root to the numerator, unsimplified.
  const ExprId r = rationalize_negative_powers(pw(p.add({n(1), root(x)}), -1), p);
  const auto* outer = std::get_if<node::Pow>(&p.node(r));
  ASSERT_TRUE(outer) << plain_text(p, r);
  EXPECT_EQ(outer->exp, n(1));
  const ExprId conjugate = p.add({n(1), p.mul({n(-1), n(1), root(x)})});
  const auto* product = std::get_if<node::Mul>(&p.node(outer->base));
  ASSERT_TRUE(product);
  EXPECT_NE(std::ranges::find(product->children, conjugate), product->children.end());
  expect_same_values(r, pw(p.add({n(1), root(x)}), -1), {0.37, 2.5, 7.0});
  // Two different roots, and a denominator A² − B²·g that is 0, are left alone.
  const ExprId two_roots = pw(p.add({root(x), root(g)}), -1);
  EXPECT_EQ(rationalize_negative_powers(two_roots, p), two_roots);
  EXPECT_FALSE(conjugate_reciprocal(p.add({root(pw(x, 2)), neg(x)}), p));
}

TEST_F(ByParts, RootsMergedExtractedAndSplit) {
  const ExprId g = p.add({x, n(1)});
  std::vector<ExprId> roots;
  collect_sqrt_nodes(p.add({root(x), p.mul({root(x), root(root(g))})}), p, roots);
  EXPECT_EQ(roots, (std::vector<ExprId>{root(x), root(root(g))}));  // a root's argument is not searched
  roots.clear();
  collect_dependent_sqrts(p.add({root(y), p.func("sin", {root(root(g))})}), x, p, roots);
  EXPECT_EQ(roots, (std::vector<ExprId>{root(root(g)), root(g)}));

  // √x·√(1 − x) = √(x − x²), x and 1 − x never both negative; no power of x
  // comes out (least degree 1).
  const ExprId one_minus_x = p.add({n(1), p.mul({n(-1), x})});
  auto merged = merge_sqrt_factors(p.mul({root(x), root(one_minus_x)}), x, p);
  ASSERT_TRUE(merged);
  ASSERT_NE(std::get_if<node::Func>(&p.node(*merged)), nullptr) << plain_text(p, *merged);
  expect_same_values(*merged, root(p.add({x, p.mul({n(-1), pw(x, 2)})})), {0.5, 0.25});
  // √(x⁵ + x⁴)·√(x² + 1) = x²·√(x³ + x² + x + 1): least degree 4, so x² comes out.
  const ExprId square_plus_one = p.add({pw(x, 2), n(1)});
  merged = merge_sqrt_factors(p.mul({root(p.add({pw(x, 5), pw(x, 4)})), root(square_plus_one)}), x, p);
  ASSERT_TRUE(merged);
  expect_same_values(*merged, p.mul({pw(x, 2), root(p.mul({g, square_plus_one}))}), {-0.5, 0.5, 3.0});
  EXPECT_TRUE(occurs_in(*merged, x, p) && std::get_if<node::Mul>(&p.node(*merged)));
  EXPECT_FALSE(merge_sqrt_factors(p.mul({n(3), root(x)}), x, p));
  // Both radicands negative for x < −1, where √(x³ + x²)·√x = −√(x⁴ + x³): not merged.
  const ExprId negative_together = p.mul({root(p.add({pw(x, 3), pw(x, 2)})), root(x)});
  EXPECT_FALSE(merge_sqrt_factors(negative_together, x, p));
  // Asked to, it merges and names a point of that stretch for the check of
  // the other branch; a radicand that is no polynomial names none.
  UnprovenJoin joins;
  merged = merge_sqrt_factors(negative_together, x, p, &joins);
  ASSERT_TRUE(merged);
  expect_same_values(*merged, root(p.add({pw(x, 4), pw(x, 3)})), {0.5, 3.0});
  EXPECT_TRUE(joins.any);
  ASSERT_EQ(joins.points.size(), 1u);
  EXPECT_LT(joins.points[0], -1.0);
  UnprovenJoin unknown;
  EXPECT_TRUE(merge_sqrt_factors(p.mul({root(p.func("sin", {x})), root(x)}), x, p, &unknown));
  EXPECT_TRUE(unknown.any && unknown.points.empty());
  UnprovenJoin none;
  EXPECT_TRUE(merge_sqrt_factors(p.mul({root(x), root(one_minus_x)}), x, p, &none));
  EXPECT_FALSE(none.any);

  // √(x⁴·(x + 1)) = x²·√(x + 1); √(x²·(x + 1)) is |x|·√(x + 1) and stays, as do
  // √(x² + 1) and √(2x + 3).
  const ExprId extracted = extract_square_factors(root(p.mul({pw(x, 4), g})), x, p);
  expect_same_values(extracted, p.mul({pw(x, 2), root(g)}), {-0.5, 0.5, 3.0});
  EXPECT_NE(extracted, root(p.mul({pw(x, 4), g})));
  for (ExprId stays : {root(p.mul({pw(x, 2), g})), root(square_plus_one), root(p.add({p.mul({n(2), x}), n(3)}))})
    EXPECT_EQ(extract_square_factors(stays, x, p), stays);

  // √((x − 1)/(x + 2)) = √(x − 1)·√(x + 2)^−1: the pair that agrees at more points.
  const ExprId quotient = p.mul({p.add({x, n(-1)}), pw(p.add({x, n(2)}), -1)});
  const ExprId split = split_sqrt_of_fraction(root(quotient), x, p);
  const auto* parts = std::get_if<node::Mul>(&p.node(split));
  ASSERT_TRUE(parts) << plain_text(p, split);
  expect_same_values(split, root(quotient), {1.4231, 2.8123, 5.0});
  for (ExprId f : parts->children) {
    const ExprId r = std::get_if<node::Pow>(&p.node(f)) ? std::get<node::Pow>(p.node(f)).base : f;
    EXPECT_GT(at(std::get<node::Func>(p.node(r)).args[0], 3.0), 0) << "the negated pair was chosen";
  }
}

TEST_F(ByParts, AlternativeForms) {
  // The first form is simplify(w); no form repeats; every form has w's values.
  const ExprId w = p.mul({pw(p.add({x, n(1)}), 2), x, root(p.mul({p.add({x, n(-1)}), pw(p.add({x, n(2)}), -1)}))});
  const IntegrandForms offered = integrand_forms(w, x, p);
  const std::vector<ExprId>& forms = offered.forms;
  EXPECT_EQ(offered.proven, forms.size());
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms[0], simplified(w, p));
  for (std::size_t i = 0; i < forms.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(forms[i], forms[j]);
    EXPECT_TRUE(agrees_numerically(forms[i], w, x, p)) << plain_text(p, forms[i]);
  }
  EXPECT_GT(forms.size(), 3u);
  // Roots joined on a branch not shown to hold come after the rest, and are noted.
  const ExprId unjoined = p.mul({x, root(x), root(p.add({x, n(1)}))});
  const IntegrandForms with_joins = integrand_forms(unjoined, x, p);
  ASSERT_LT(with_joins.proven, with_joins.forms.size());
  EXPECT_TRUE(with_joins.joins.any);
  for (std::size_t i = with_joins.proven; i < with_joins.forms.size(); ++i)
    expect_same_values(with_joins.forms[i], unjoined, {0.5, 3.0});
  // One root of an integer polynomial: no radical rewrites.
  EXPECT_TRUE(normalize_radicals(p.mul({x, root(p.add({pw(x, 2), n(1)}))}), x, p).empty());

  // Nothing comparable (never real), or one point of ten disagreeing: no agreement.
  const ExprId nowhere = root(p.add({n(-1), neg(pw(x, 2))}));
  EXPECT_FALSE(agrees_numerically(nowhere, nowhere, x, p));
  const ExprId off_at_one_point = p.piecewise({{p.gt(x, p.float_(53, 2.5)), p.add({x, n(1)})}}, x);
  EXPECT_FALSE(agrees_numerically(off_at_one_point, x, x, p));
  EXPECT_TRUE(agrees_numerically(p.add({x, x}), p.mul({n(2), x}), x, p));

  // v: a smaller form only when the gate accepts it for dv.
  const ExprId dv = p.mul({n(2), x});
  const ExprId v_start = p.add({pw(p.add({x, n(1)}), 2), p.mul({n(-2), x})});
  const ExprId v = choose_antiderivative_form(v_start, dv, x, p);
  EXPECT_LT(expr_tree_size(v, p), expr_tree_size(v_start, p));
  EXPECT_NE(verify_antiderivative(v, dv, x, p), Verdict::Rejected);
  EXPECT_EQ(choose_antiderivative_form(v_start, p.add({dv, n(1)}), x, p), v_start);
  const ExprId small = p.mul({p.rational_i32(1, 2), pw(x, 2)});
  EXPECT_EQ(choose_antiderivative_form(small, x, x, p), small);
}

TEST_F(ByParts, ClassesAndCandidates) {
  struct ClassCase {
    ExprId e;
    LiateClass want;
  };
  const ExprId log_x = p.func("log", {x});
  for (const ClassCase& c : {
           ClassCase{pw(log_x, 2), LiateClass::Log},
           ClassCase{p.func("acot", {x}), LiateClass::InverseTrig},
           ClassCase{y, LiateClass::Algebraic},
           ClassCase{root(p.add({x, n(1)})), LiateClass::Algebraic},
           ClassCase{root(log_x), LiateClass::Log},
           ClassCase{p.func("coth", {x}), LiateClass::Trig},
           ClassCase{p.pow(n(2), x), LiateClass::Exponential},
           ClassCase{p.add({x, p.func("exp", {x})}), LiateClass::Algebraic},
           ClassCase{p.func("gamma", {x}), LiateClass::Other},
           ClassCase{p.piecewise({{p.gt(x, n(0)), x}}, n(0)), LiateClass::Other},
       }) {
    EXPECT_EQ(liate_class(c.e, x, p), c.want) << plain_text(p, c.e);
  }

  struct CandidateCase {
    ExprId f, first_u, first_dv;
    std::size_t count;
  };
  const ExprId e = p.func("exp", {x}), sin_x = p.func("sin", {x});
  for (const CandidateCase& c : {
           CandidateCase{p.mul({x, e}), x, e, 2},
           CandidateCase{p.mul({e, sin_x}), sin_x, e, 2},
           CandidateCase{p.mul({n(3), log_x}), p.mul({n(3), log_x}), n(1), 1},  // one dependent factor: whole
           CandidateCase{p.mul({n(3), x, log_x}), log_x, p.mul({n(3), x}), 2},
           CandidateCase{log_x, log_x, n(1), 1},
       }) {
    const std::vector<PartsCandidate> cs = parts_candidates(c.f, x, p);
    ASSERT_EQ(cs.size(), c.count) << plain_text(p, c.f);
    EXPECT_EQ(cs[0].u, c.first_u) << plain_text(p, c.f);
    EXPECT_EQ(cs[0].dv, c.first_dv) << plain_text(p, c.f);
    EXPECT_EQ(cs[0].whole, c.count == 1);
  }
}

TEST_F(ByParts, CyclicRatioBounds) {
  const ExprId f0 = p.mul({p.func("exp", {x}), p.func("sin", {x})});
  struct Case {
    ExprId ws;
    std::optional<std::pair<int64_t, int64_t>> want;  // (p, q)
  };
  for (const Case& c : {
           Case{neg(f0), std::pair{-1, 1}},
           Case{p.mul({p.rational_i32(4, 9), f0}), std::pair{4, 9}},
           Case{p.mul({n(144), f0}), std::pair{144, 1}},
           Case{p.mul({n(145), f0}), {}},                     // |p| > 144
           Case{p.mul({p.rational_i32(1, 13), f0}), {}},      // q > 12
           Case{p.mul({y, f0}), {}},                          // not evaluable: no relation
           Case{p.mul({p.func("exp", {x}), p.func("cos", {x})}), {}},  // not a constant multiple
       }) {
    const auto r = cyclic_ratio(c.ws, f0, x, p);
    ASSERT_EQ(r.has_value(), c.want.has_value()) << plain_text(p, c.ws);
    if (r) { EXPECT_EQ(std::pair(r->p, r->q), *c.want); }
  }
  // A point where f0 vanishes is skipped, not divided by.
  const ExprId through_zero = p.add({x, p.rational_i32(-3719, 10000)});
  const auto r = cyclic_ratio(p.mul({n(2), through_zero}), through_zero, x, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->p, 2);
  EXPECT_EQ(r->q, 1);
  EXPECT_EQ(r->counted, 9);
}

TEST_F(ByParts, EntryChainsAndTheCyclicCase) {
  std::vector<RewriteStep> steps;
  for (ExprId f : {x, y, p.func("sin", {y})}) EXPECT_FALSE(integrate_by_parts(f, x, ctx, steps));
  EXPECT_TRUE(steps.empty());

  // e^x·sin x: after two iterations the integrand is −e^x·sin x, so ∫ = (e^x sin x − e^x cos x)/2.
  const ExprId e = p.func("exp", {x});
  const ExprId f = p.mul({e, p.func("sin", {x})});
  const auto F = integrate_by_parts(f, x, ctx, steps);
  ASSERT_TRUE(F);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, "int_by_parts");
  EXPECT_EQ(steps[0].before, f);
  EXPECT_EQ(steps[0].after, *F);
  const ExprId want = p.mul({p.rational_i32(1, 2), p.add({f, neg(p.mul({e, p.func("cos", {x})}))})});
  expect_same_values(*F, want, {-1.5, 0.3, 2.2});

  // log(x)^2 needs the whole candidate, then a second iteration.
  steps.clear();
  const ExprId log_sq = pw(p.func("log", {x}), 2);
  const auto G = integrate_by_parts(log_sq, x, ctx, steps);
  ASSERT_TRUE(G);
  EXPECT_EQ(verify_antiderivative(*G, log_sq, x, p), Verdict::Exact);
}

TEST_F(ByParts, InverseTrigPowersOfLinearArguments) {
  struct Case {
    ExprId u;
    std::optional<int64_t> n;
  };
  const ExprId atan_x = p.func("atan", {x});
  for (const Case& c : {Case{atan_x, 1}, Case{pw(p.func("asinh", {x}), 3), 3}, Case{p.func("atan", {p.mul({n(2), x})}), 1}, Case{p.func("atan", {pw(x, 2)}), {}},
                        Case{pw(atan_x, 0), {}}, Case{pw(atan_x, -1), {}}, Case{p.pow(atan_x, p.rational_i32(1, 2)), {}},
                        Case{p.func("sin", {x}), {}}, Case{p.func("atan", {x, y}), {}}}) {
    const auto m = match_inverse_trig_power(c.u, x, p);
    ASSERT_EQ(m.has_value(), c.n.has_value()) << plain_text(p, c.u);
    if (m) { EXPECT_EQ(m->n, *c.n); }
  }
  // ∫x·asin(x)² unrolls three levels (n = 2, 1, 0); the answer passes the gate.
  std::vector<SideCondition> conditions;
  const auto F = inverse_trig_parts(x, "asin", 2, x, ctx, conditions);
  ASSERT_TRUE(F);
  EXPECT_NE(verify_antiderivative(*F, p.mul({x, pw(p.func("asin", {x}), 2)}), x, p), Verdict::Rejected);
  EXPECT_FALSE(inverse_trig_parts(x, "asec", 1, x, ctx, conditions));
  // Past the cap the table leaves the power to later stages.
  EXPECT_TRUE(std::holds_alternative<Declined>(inverse_trig_power_rule(pw(atan_x, 13), x, ctx)));
}

TEST_F(ByParts, SpentBudgetIsRaisedNotDropped) {
  std::vector<RewriteStep> steps;
  const ExprId f = p.mul({p.func("exp", {x}), p.func("sin", {x})});
  request_cancel();
  EXPECT_THROW(integrate_by_parts(f, x, ctx, steps), BudgetExhausted);
  clear_cancel();
  // The per-thread flag was put back on the way out: a new attempt runs.
  EXPECT_TRUE(integrate_by_parts(f, x, ctx, steps));
}

}  // namespace
