// The ball handed to Arb must carry exactly the radius Arb's own conversion
// would give (an exact Arb float rounded up to a magnitude), whatever the
// radius's precision, so that Arb's results do not depend on the route.
#include <gtest/gtest.h>

#include <random>

#include "validated/arb_bridge.hpp"
#include "validated/arb_raii.hpp"

using namespace quorvane;

namespace {

// The radius Arb's conversion gives for r.
void reference_mag(mag_t out, mpfr_srcptr r) {
  Arf f;
  arf_set_mpfr(f.get(), r);
  arf_get_mag(out, f.get());
}

void expect_same_radius(const ArbBall& b) {
  Arb a;
  to_arb(a.get(), b);
  mag_t want;
  mag_init(want);
  reference_mag(want, b.rad.get());
  EXPECT_TRUE(mag_equal(arb_radref(a.get()), want)) << "rad " << mpfr_get_d(b.rad.get(), MPFR_RNDN) << " at "
                                                      << mpfr_get_prec(b.rad.get()) << " bits";
  mag_clear(want);
  EXPECT_EQ(arf_cmp_d(arb_midref(a.get()), mpfr_get_d(b.mid.get(), MPFR_RNDN)), 0);
}

ArbBall ball_with_radius(uint32_t prec, void (*set)(mpfr_ptr)) {
  ArbBall b = ArbBall::make(prec, 1.5, 0.0);
  set(b.rad.get());
  return b;
}

TEST(ArbBridge, RadiusMatchesArbConversion) {
  // Zero, a short radius, a radius whose top bits are all ones (the rounding
  // carries into the next power of two), bits set only in a lower limb, and
  // the infinite radius.
  for (uint32_t prec : {2u, 29u, 30u, 31u, 53u, 64u, 65u, 128u, 256u, 400u}) {
    expect_same_radius(ball_with_radius(prec, [](mpfr_ptr r) { mpfr_set_zero(r, 1); }));
    expect_same_radius(ball_with_radius(prec, [](mpfr_ptr r) { mpfr_set_ui_2exp(r, 3, -40, MPFR_RNDU); }));
    expect_same_radius(ball_with_radius(prec, [](mpfr_ptr r) {
      mpfr_set_ui_2exp(r, 1, 7, MPFR_RNDU);
      mpfr_nextbelow(r);  // 2^7 minus one unit: every significand bit set
    }));
    expect_same_radius(ball_with_radius(prec, [](mpfr_ptr r) {
      mpfr_set_ui_2exp(r, 1, -3, MPFR_RNDU);
      mpfr_nextabove(r);  // the lowest significand bit set
    }));
    expect_same_radius(ball_with_radius(prec, [](mpfr_ptr r) { mpfr_set_inf(r, 1); }));
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t prec = std::uniform_int_distribution<uint32_t>(1, 300)(rng);
    ArbBall b = ArbBall::make(prec, 1.5, 0.0);
    mpfr_set_ui_2exp(b.rad.get(), rng() >> 1, int(rng() % 200) - 150, MPFR_RNDU);
    expect_same_radius(b);
  }
}

}  // namespace
