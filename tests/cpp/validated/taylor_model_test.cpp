#include <gtest/gtest.h>

#include "validated/taylor/taylor_eval.hpp"
#include "validated/taylor/tm_elementary.hpp"

using namespace quorvane;

namespace {

Mpfr f(double v, mpfr_prec_t p = 53) {
  Mpfr m(p);
  mpfr_set_d(m.get(), v, MPFR_RNDN);
  return m;
}

TEST(TaylorModel, PowMagUpperBoundsThePower) {
  ArbBall b = ArbBall::exact(128, 0.5);
  Mpfr m = pow_mag_upper(2, 128, b);
  EXPECT_GE(mpfr_get_d(m.get(), MPFR_RNDN), 0.125);
}

TEST(TaylorModel, ExpOfVariable) {
  TaylorModel x = TaylorModel::variable(0, f(0.5).get(), f(0.5).get(), 1, 6, 128);
  auto e = tm_exp(x);
  ASSERT_TRUE(e);
}

}  // namespace
