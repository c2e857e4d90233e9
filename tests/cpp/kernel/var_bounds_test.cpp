// Variable-bound conjunction.
#include <gtest/gtest.h>

#include "kernel/var_bounds.hpp"

using namespace quorvane;

namespace {

BoundEnd end(int v, bool strict) { return {mpq_class(v), strict}; }

TEST(VarBoundsConjoin, IntersectsPerSymbol) {
  ExprId x = expr_id(0), y = expr_id(1);
  // x > 0 and x ≤ 0 share no value; a falsy result reports the empty intersection.
  EXPECT_FALSE(conjoin_bounds({{x, {end(0, true), {}}}}, {{x, {{}, end(0, false)}}}));
  // With both ends closed, 0 ≤ x ≤ 0 still contains the single point 0.
  auto touch = conjoin_bounds({{x, {end(0, false), {}}}}, {{x, {{}, end(0, false)}}});
  ASSERT_TRUE(touch);
  EXPECT_EQ(touch->at(x).lower->value, 0);
  EXPECT_EQ(touch->at(x).upper->value, 0);

  // Of the equal lower values the strict one is kept; of the uppers 5 and 3 the smaller wins.
  auto narrowed = conjoin_bounds({{x, {end(1, false), end(5, false)}}}, {{x, {end(1, true), end(3, true)}}});
  ASSERT_TRUE(narrowed);
  const VarBounds& b = narrowed->at(x);
  EXPECT_TRUE(b.lower->strict && b.lower->value == 1 && b.upper->strict && b.upper->value == 3);

  // Bounds on different symbols cannot conflict, so both entries survive.
  auto disjoint = conjoin_bounds({{x, {{}, end(1, true)}}}, {{y, {end(2, true), {}}}});
  ASSERT_TRUE(disjoint);
  EXPECT_EQ(disjoint->size(), 2u);
  EXPECT_FALSE(disjoint->at(x).lower);
  // An empty map adds no constraint and no entry.
  EXPECT_EQ(conjoin_bounds({}, {{y, {end(2, true), {}}}})->size(), 1u);
  EXPECT_FALSE(conjoin_bounds({{x, {end(3, false), {}}}}, {{x, {{}, end(2, false)}}}));
}

}  // namespace
