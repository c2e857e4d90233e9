// Towers of any height: the structure-theorem certificate of each generator,
// the derivation on every level, and the Risch differential equation one
// level down.
#include <gtest/gtest.h>

#include "integrate/risch/tower/elementary_tower.hpp"
#include "integrate/risch/rde/tower_elem.hpp"
#include "kernel/pool.hpp"

using namespace quorvane;

namespace {

struct ElementaryTowerTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId exp(ExprId a) { return pool.func("exp", {a}); }
  ExprId log(ExprId a) { return pool.func("log", {a}); }
  ExprId mul(ExprId a, ExprId b) { return pool.mul({a, b}); }
  ExprId add(ExprId a, ExprId b) { return pool.add({a, b}); }
  ExprId num(int64_t n) { return pool.integer_i64(n); }
  uint64_t steps = 0;
};

TEST_F(ElementaryTowerTest, EveryGeneratorIsCertifiedOverTheWholeTowerBelow) {
  // eˣ, exp(eˣ), exp(exp(eˣ)): three levels.
  const ExprId e1 = exp(x), e2 = exp(e1), e3 = exp(e2);
  auto t = elementary_tower(mul(e3, mul(e2, e1)), x, pool, steps);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->levels.size(), 3u);
  // exp(2·log x) and log(x²) are algebraic over Q(x)(log x); log(x·eˣ) over
  // Q(x)(log x)(eˣ); exp(eˣ + log x) over Q(x)(eˣ)(log x)(exp(eˣ)).
  const ExprId lx = log(x);
  const ExprId dependent[] = {
      mul(exp(mul(num(2), lx)), lx),
      mul(log(pool.pow(x, num(2))), lx),
      mul(log(mul(x, e1)), mul(lx, e1)),
      mul(exp(add(e1, lx)), mul(e2, lx)),
  };
  for (ExprId f : dependent) {
    auto d = elementary_tower(f, x, pool, steps);
    ASSERT_FALSE(d) << "certified a dependent generator";
    EXPECT_NE(d.error().find("algebraic over the generators below it"), std::string::npos) << d.error();
  }
  // exp(x/2) and exp(x) share one level (θ and θ²).
  auto merged = elementary_tower(mul(exp(mul(pool.from_rational(mpq_class(1, 2)), x)), mul(e1, lx)), x, pool, steps);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->levels.size(), 2u);
}

TEST_F(ElementaryTowerTest, DerivationAndConversionOnTheTopLevel) {
  const ExprId e1 = exp(x), e2 = exp(e1), e3 = exp(e2);
  auto t = elementary_tower(e3, x, pool, steps);
  ASSERT_TRUE(t) << t.error();
  const LevelField k = t->top();
  // D(θ3) = θ3·θ2·θ1.
  auto product = tower_elem_from_expr(*t, 3, mul(e3, mul(e2, e1)), x, pool);
  ASSERT_TRUE(product);
  EXPECT_EQ(k.derive(t->integrand), *product);
  EXPECT_EQ(*tower_elem_from_expr(*t, 3, tower_elem_to_expr(*t, 3, *product, x, pool), x, pool), *product);
  // θ3/(θ3 + x) round-trips through an expression.
  const TowerElem q = k.mul(t->integrand, *k.inv(k.add(t->integrand, *tower_elem_from_expr(*t, 3, x, x, pool))));
  EXPECT_EQ(*tower_elem_from_expr(*t, 3, tower_elem_to_expr(*t, 3, q, x, pool), x, pool), q);
  EXPECT_FALSE(tower_elem_from_expr(*t, 1, e3, x, pool));
}

TEST_F(ElementaryTowerTest, RationalCombinationsAreExactOrDisprovedAtSamplePoints) {
  const ExprId lx = log(x), e1 = exp(x);
  auto t = elementary_tower(mul(lx, e1), x, pool, steps);
  ASSERT_TRUE(t) << t.error();
  const LevelField k = t->top();
  const TowerElem one = k.one();
  const TowerElem inv_x = *tower_elem_from_expr(*t, 2, pool.pow(x, num(-1)), x, pool);
  bool undecided = true;
  // 3 − 1/(2x) = 3·1 − (1/2)·(1/x).
  auto r = tower_rational_combination(k, k.sub(k.rational(3), k.mul(k.rational(mpq_class(1, 2)), inv_x)), {one, inv_x},
                                      undecided);
  ASSERT_TRUE(r);
  EXPECT_FALSE(undecided);
  EXPECT_EQ(*r, (std::vector<mpq_class>{3, mpq_class(-1, 2)}));
  // x is no rational combination of 1 and 1/x.
  EXPECT_FALSE(tower_rational_combination(k, *tower_elem_from_expr(*t, 2, x, x, pool), {one, inv_x}, undecided));
  EXPECT_FALSE(undecided);
}

TEST_F(ElementaryTowerTest, RischEquationOneLevelDown) {
  // Over Q(x)(eˣ)(exp(eˣ)): D(y) + eˣ·exp(eˣ)·y = c.
  const ExprId e1 = exp(x), e2 = exp(e1);
  auto t = elementary_tower(exp(e2), x, pool, steps);
  ASSERT_TRUE(t) << t.error();
  const LevelField k = t->field(2);
  const TowerElem f = *tower_elem_from_expr(*t, 2, mul(e1, e2), x, pool);
  // c = f: y = 1.
  auto solved = solve_tower_elem_rde(k, f, f);
  ASSERT_TRUE(std::holds_alternative<TowerElem>(solved));
  EXPECT_EQ(std::get<TowerElem>(solved), k.one());
  // c = 1 (∫exp(exp(eˣ))): no solution, the proof.
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_tower_elem_rde(k, f, k.one())));
  // c = 1/(exp(eˣ) + 1): a simple normal pole that f cannot match.
  const TowerElem pole = *k.inv(k.add(*tower_elem_from_expr(*t, 2, e2, x, pool), k.one()));
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_tower_elem_rde(k, f, pole)));
}

}  // namespace
