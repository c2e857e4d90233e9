// The CAD's own tools: rational samples between roots, sample points over a
// primitive element, substitution in formulas and the prenex form.
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "real/lift.hpp"
#include "real/prenex.hpp"
#include "real/sample_point.hpp"

namespace quorvane::real {
namespace {

TEST(Cad, SimplestBetween) {
  const std::vector<std::tuple<mpq_class, mpq_class, mpq_class>> cases = {
      {0, 1, mpq_class(1, 2)},   {-1, 1, 0}, {2, 5, 3}, {mpq_class(1, 3), mpq_class(1, 2), mpq_class(2, 5)},
      {mpq_class(-5, 2), -2, mpq_class(-7, 3)}, {-7, mpq_class(-13, 2), mpq_class(-20, 3)}};
  for (const auto& [a, b, want] : cases) EXPECT_EQ(simplest_between(a, b), want) << a << " " << b;
}

MultiPoly poly(const TermMap& t) { return MultiPoly({ExprId{1}, ExprId{2}}, t); }

TEST(Cad, SamplePointOverPrimitiveElement) {
  // x = √2, then y = √3 over it: Q(√2, √3) by one primitive element.
  SamplePoint origin;
  auto px = with_root(origin, FmpzPoly::from_coefficients({-2, 0, 1}), RootInterval{1, 2});
  ASSERT_TRUE(px.has_value());
  auto py = with_root(*px, FmpzPoly::from_coefficients({-3, 0, 1}), RootInterval{1, 2});
  ASSERT_TRUE(py.has_value());
  EXPECT_EQ(qpoly_degree(py->gamma.m), 4);
  EXPECT_EQ(sign_at_point(poly({{{2}, 1}, {{}, -2}}), *py), 0);     // x² − 2
  EXPECT_EQ(sign_at_point(poly({{{0, 2}, 1}, {{}, -3}}), *py), 0);  // y² − 3
  // √6 = 2.4494897…
  EXPECT_EQ(sign_at_point(poly({{{1, 1}, 10000}, {{}, -24494}}), *py), 1);
  EXPECT_EQ(sign_at_point(poly({{{1, 1}, 10000}, {{}, -24495}}), *py), -1);
  EXPECT_EQ(sign_at_point(poly({{{1}, 1}, {{0, 1}, -1}}), *py), -1);  // √2 < √3
}

TEST(Cad, SubstituteAndPrenex) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId one = pool.integer_i32(1), zero = pool.integer_i32(0);
  const Formula f = f_atom(PredicateKind::Lt, {pool.add({pool.pow(x, pool.integer_i32(2)), y}), one});
  auto g = substitute_in_formula(f, pool, y, pool.rational_i32(1, 2));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ((*g)->atom, PredicateKind::Lt);
  EXPECT_EQ((*g)->args[1], one);
  EXPECT_EQ(plain_text(pool, (*g)->args[0]), plain_text(pool, pool.add({pool.pow(x, pool.integer_i32(2)), pool.rational_i32(1, 2)})));
  // (∃x x > 0) ∧ (∃x x < 0): the second x is renamed, not captured.
  const Formula s = f_and(f_quant(false, x, f_atom(PredicateKind::Gt, {x, zero})),
                          f_quant(false, x, f_atom(PredicateKind::Lt, {x, zero})));
  auto p = prenex_form(s, pool);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->prefix.size(), 2u);
  EXPECT_EQ(p->prefix[0].var, x);
  EXPECT_NE(p->prefix[1].var, x);
  EXPECT_EQ(p->renamed.at(p->prefix[1].var), x);
  EXPECT_EQ(p->matrix->right->args[0], p->prefix[1].var);
  // ∃x ∀x φ: the outer quantifier binds nothing.
  auto r = prenex_form(f_quant(false, x, f_quant(true, x, f_atom(PredicateKind::Gt, {x, zero}))), pool);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->prefix.size(), 1u);
  EXPECT_TRUE(r->prefix[0].forall);
}

}  // namespace
}  // namespace quorvane::real
