/*
 * Pins lambert_w_f64 to exact doubles at known points of W₀, checks which inputs it declines, and
 * for a large argument tests the equation w·e^w = x instead of a stored value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "validated/lambert_w.hpp"

using namespace quorvane;

namespace {

TEST(LambertW, ValuesAndRefusals) {
  struct Case { double x; double w; };
  const Case cases[] = {
      {0.0, 0.0},
      {-0.0, 0.0},
      {-0.36787944117144233, -1.0},
      {M_E, 1.0},
      {1.0, 0.5671432904097838},
      {10.0, 1.7455280027406994},
      {-0.3678, -0.9793607149578276},
  };
  for (const Case& c : cases) {
    auto w = lambert_w_f64(c.x);
    ASSERT_TRUE(w) << c.x;
    EXPECT_EQ(*w, c.w) << c.x;
  }
  // -0.0 compares equal to 0.0, so the loop cannot see the sign.
  EXPECT_FALSE(std::signbit(*lambert_w_f64(-0.0)));
  for (double x : std::initializer_list<double>{-0.3678794411714434, NAN, INFINITY, 1e160}) EXPECT_FALSE(lambert_w_f64(x)) << x;
  // Large arguments may never meet the residual test; the last iterate is still W₀.
  double w = *lambert_w_f64(1e5);
  EXPECT_NEAR(w * std::exp(w), 1e5, 1e-9);
}

}  // namespace
