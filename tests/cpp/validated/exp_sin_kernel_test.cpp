#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "validated/arb_ball.hpp"
#include "validated/arbprec/exp_sin_kernel.hpp"

using namespace quorvane;

namespace {

constexpr uint32_t kPrecs[] = {2, 24, 53, 64, 113, 128, 200, 256};
constexpr mpfr_prec_t kRef = 800;

// A random p-bit argument of a shape that stresses the reduction: ordinary,
// large, just beside a multiple of π/2 or of log 2, or on a table step.
Mpfr random_argument(std::mt19937_64& rng, uint32_t p, int shape) {
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<long> multiple(-4000, 4000);
  std::uniform_int_distribution<int> offset(4, 70);
  std::uniform_int_distribution<unsigned long> step(0, 11629079);  // below log 2 · 2^24
  Mpfr x(kRef), t(kRef);
  mpfr_set_d(x.get(), unit(rng), MPFR_RNDN);
  for (int i = 1; i < 6; ++i) {  // random bits far below the first double
    mpfr_set_d(t.get(), unit(rng), MPFR_RNDN);
    mpfr_mul_2si(t.get(), t.get(), -52 * i, MPFR_RNDN);
    mpfr_add(x.get(), x.get(), t.get(), MPFR_RNDN);
  }
  switch (shape) {
    case 0:
      mpfr_mul_ui(x.get(), x.get(), 20, MPFR_RNDN);
      break;
    case 1:
      mpfr_mul_ui(x.get(), x.get(), (1ul << 19) - 1, MPFR_RNDN);
      break;
    case 2:
    case 3:
      if (shape == 2) {
        mpfr_const_pi(t.get(), MPFR_RNDN);
        mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
      } else {
        mpfr_const_log2(t.get(), MPFR_RNDN);
      }
      mpfr_mul_si(t.get(), t.get(), multiple(rng), MPFR_RNDN);
      mpfr_mul_2si(x.get(), x.get(), -offset(rng), MPFR_RNDN);
      mpfr_add(x.get(), x.get(), t.get(), MPFR_RNDN);
      break;
    default:
      mpfr_set_ui_2exp(x.get(), step(rng), -24, MPFR_RNDN);
  }
  Mpfr out(p);
  mpfr_set(out.get(), x.get(), MPFR_RNDN);
  return out;
}

// [lo, hi] at kRef bits around f(x) for an exact x.
std::pair<Mpfr, Mpfr> reference(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), mpfr_srcptr x) {
  Mpfr lo(kRef), hi(kRef);
  f(lo.get(), x, MPFR_RNDD);
  f(hi.get(), x, MPFR_RNDU);
  return {std::move(lo), std::move(hi)};
}

bool holds(mpfr_srcptr mid, mpfr_srcptr rad, const std::pair<Mpfr, Mpfr>& ref) {
  Mpfr lo(kRef), hi(kRef);
  mpfr_sub(lo.get(), mid, rad, MPFR_RNDD);
  mpfr_add(hi.get(), mid, rad, MPFR_RNDU);
  return mpfr_lessequal_p(lo.get(), ref.first.get()) && mpfr_greaterequal_p(hi.get(), ref.second.get());
}

struct Kernel {
  const char* name;
  std::optional<PointValue> (*point)(mpfr_srcptr, uint32_t);
  std::optional<ArbBall> (ArbBall::*ball)() const;
  int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  bool relative;  // the promised error is relative to the value
};

std::optional<PointValue> sin_at(mpfr_srcptr m, uint32_t p) { return sin_point(m, p, 0); }
std::optional<PointValue> cos_at(mpfr_srcptr m, uint32_t p) { return sin_point(m, p, 1); }

// Every point value lies within its error bound of the true value, the bound
// is as small as promised, and the balls built on the kernels hold f at both
// ends and the middle of the argument ball.
TEST(ExpSinKernel, PointValuesAndBallsHoldTheTrueValue) {
  const Kernel kernels[] = {
      {"exp", exp_point, &ArbBall::exp, mpfr_exp, true},
      {"sin", sin_at, &ArbBall::sin, mpfr_sin, false},
      {"cos", cos_at, &ArbBall::cos, mpfr_cos, false},
  };
  std::mt19937_64 rng(2026);
  for (const Kernel& k : kernels) {
    int answered = 0;
    for (uint32_t p : kPrecs)
      for (int shape = 0; shape < 5; ++shape)
        for (int trial = 0; trial < 30; ++trial) {
          const Mpfr m = random_argument(rng, p, shape);
          const std::optional<PointValue> v = k.point(m.get(), p);
          if (v) {
            ++answered;
            Mpfr err(kRef), promise(kRef);
            v->err.store(err.get());
            ASSERT_TRUE(holds(v->value.get(), err.get(), reference(k.f, m.get())))
                << k.name << " p=" << p << " shape=" << shape;
            mpfr_set_ui_2exp(promise.get(), 1, -long(p) - 20, MPFR_RNDN);
            if (k.relative) mpfr_mul(promise.get(), promise.get(), v->value.get(), MPFR_RNDN);
            EXPECT_LE(mpfr_cmpabs(err.get(), promise.get()), 0) << k.name << " p=" << p;
          }
          // A ball of radius 0, one unit of m, or 2^-20 around m.
          Mpfr r(p), end(kRef);
          mpfr_set_zero(r.get(), 1);
          const long radius_exp[] = {0, mpfr_get_exp(m.get()) - long(p), -20};
          if (trial % 3 != 0) mpfr_set_ui_2exp(r.get(), 1, radius_exp[trial % 3], MPFR_RNDN);
          const ArbBall x(m, r, p);
          const std::optional<ArbBall> out = (x.*k.ball)();
          ASSERT_TRUE(out) << k.name;
          for (int side = -1; side <= 1; ++side) {
            mpfr_set(end.get(), m.get(), MPFR_RNDN);
            if (side < 0) mpfr_sub(end.get(), end.get(), r.get(), MPFR_RNDN);
            if (side > 0) mpfr_add(end.get(), end.get(), r.get(), MPFR_RNDN);
            ASSERT_TRUE(holds(out->mid.get(), out->rad.get(), reference(k.f, end.get())))
                << k.name << " ball p=" << p << " shape=" << shape << " side=" << side << " m=" << mpfr_get_d(m.get(), MPFR_RNDN) << " r=" << mpfr_get_d(r.get(), MPFR_RNDN) << " mid=" << out->mid_f64() << " rad=" << out->rad_f64();
          }
        }
    EXPECT_GT(answered, 900) << k.name;
  }
}

TEST(ExpSinKernel, OutsideItsRangeTheKernelStepsAside) {
  Mpfr big(64), zero(64), wide(400);
  mpfr_set_ui_2exp(big.get(), 1, 19, MPFR_RNDN);
  mpfr_set_zero(zero.get(), 1);
  mpfr_set_d(wide.get(), 0.5, MPFR_RNDN);
  for (mpfr_srcptr m : {big.get(), zero.get()}) {
    EXPECT_FALSE(exp_point(m, 53));
    EXPECT_FALSE(sin_point(m, 53, 0));
  }
  EXPECT_FALSE(exp_point(wide.get(), 53));  // argument wider than the tables
  EXPECT_FALSE(exp_point(big.get(), kPointKernelMaxPrec + 1));
  // sin π at 53 bits is about 1.2e-16: too small for an absolute bound.
  Mpfr pi(53);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  EXPECT_FALSE(sin_point(pi.get(), 53, 0));
  EXPECT_TRUE(sin_point(pi.get(), 53, 1));
}

}  // namespace
