/*
 * Bounds cos(x) on [-5, 5] twice, without and with a plain ball enclosure as a second source, and
 * checks that the second source tightens the result.
 */
#include <gtest/gtest.h>

#include "numeric_bounds/plain_enclosure.hpp"
#include "validated/bounds/branch_bound.hpp"

using namespace quorvane;

namespace {

TEST(NumericBounds, PlainBallsTightenTaylorModelEnclosures) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId cosx = pool.func("cos", {x});
  const std::vector<BoxAxis> box{{x, -5.0, 5.0}};
  auto plain = plain_ball_enclosure(cosx, pool, to_box_intervals(box, 64), 64);
  ASSERT_TRUE(plain);
  BoundOptions o;
  // Without subdivision the whole box is bounded at once, which keeps the first enclosure wide.
  o.max_subdivisions = 0;
  auto wide = bound_on_box(cosx, pool, box, o);
  o.plain = plain_ball_enclosure;
  auto tight = bound_on_box(cosx, pool, box, o);
  ASSERT_TRUE(wide && tight);
  EXPECT_LT(wide->ball.lower_f64(), -3.0);
  EXPECT_GE(tight->ball.lower_f64(), -1.0 - 1e-12);
  EXPECT_LE(tight->ball.upper_f64(), 1.0 + 1e-12);
}

}  // namespace
