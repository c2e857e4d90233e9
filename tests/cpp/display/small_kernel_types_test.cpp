// Variable-bound conjunction and the rational polynomial representation.
#include <gtest/gtest.h>

#include "kernel/rat_uni_poly.hpp"
#include "kernel/var_bounds.hpp"

using namespace quorvane;

namespace {

// Each call builds one end of a VarBounds. An end left as {} in the tests below means that side is
// unbounded.
BoundEnd end(int v, bool strict) { return {mpq_class(v), strict}; }

TEST(VarBoundsConjoin, IntersectsPerSymbol) {
  ExprId x = expr_id(0), y = expr_id(1);
  // x > 0 and x <= 0 meet at 0 but share no value, so one strict end is enough to make the result
  // empty.
  EXPECT_FALSE(conjoin_bounds({{x, {end(0, true), {}}}}, {{x, {{}, end(0, false)}}}));
  // With both ends non-strict the single point 0 remains, kept as lower 0 and upper 0.
  auto touch = conjoin_bounds({{x, {end(0, false), {}}}}, {{x, {{}, end(0, false)}}});
  ASSERT_TRUE(touch);
  EXPECT_EQ(touch->at(x).lower->value, 0);
  EXPECT_EQ(touch->at(x).upper->value, 0);

  // At the tied lower value 1 the strict end wins, and the smaller upper 3 replaces 5.
  auto narrowed = conjoin_bounds({{x, {end(1, false), end(5, false)}}}, {{x, {end(1, true), end(3, true)}}});
  ASSERT_TRUE(narrowed);
  const VarBounds& b = narrowed->at(x);
  EXPECT_TRUE(b.lower->strict && b.lower->value == 1 && b.upper->strict && b.upper->value == 3);

  // A symbol bounded in only one operand passes through unchanged.
  auto disjoint = conjoin_bounds({{x, {{}, end(1, true)}}}, {{y, {end(2, true), {}}}});
  ASSERT_TRUE(disjoint);
  EXPECT_EQ(disjoint->size(), 2u);
  EXPECT_FALSE(disjoint->at(x).lower);
  EXPECT_EQ(conjoin_bounds({}, {{y, {end(2, true), {}}}})->size(), 1u);
  EXPECT_FALSE(conjoin_bounds({{x, {end(3, false), {}}}}, {{x, {{}, end(2, false)}}}));
}

TEST(RatUniPolyBasics, TrimScaleAndX) {
  using Q = mpq_class;
  // Only trailing zeros may go: the inner zero of 1 + 3x^2 holds the degree in place.
  EXPECT_TRUE(RatUniPoly::trim({{Q(0), Q(0)}}).is_zero());
  EXPECT_EQ(RatUniPoly::trim({{Q(1), Q(0), Q(3)}}).coeffs.size(), 3u);
  EXPECT_TRUE(RatUniPoly::trim({}).is_zero());
  RatUniPoly p{{Q(1), Q(2)}};
  EXPECT_EQ(RatUniPoly::scale(p, Q(1, 2)), (RatUniPoly{{Q(1, 2), Q(1)}}));
  EXPECT_TRUE(RatUniPoly::scale(p, Q(0)).is_zero());
  EXPECT_EQ(RatUniPoly::scale(p, Q(1)), p);
  EXPECT_TRUE(RatUniPoly::scale({}, Q(5)).is_zero());
  EXPECT_EQ(RatUniPoly::x(), (RatUniPoly{{Q(0), Q(1)}}));
}

}  // namespace
