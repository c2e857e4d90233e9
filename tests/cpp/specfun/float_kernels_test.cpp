#include <gtest/gtest.h>

#include <cstdio>

#include "specfun/dilog_gamma_f64.hpp"
#include "specfun/elliptic_f64.hpp"
#include "specfun/expint_f64.hpp"
#include "specfun/lambert_w_f64.hpp"
#include "specfun/mpfr53_f64.hpp"
#include "specfun_reference.hpp"
#include "validated/arbprec/exp_integral.hpp"
#include "validated/arbprec/lambert_trigamma.hpp"

using namespace quorvane;
using namespace quorvane::kernels;
using namespace specfun_test;

namespace {

struct Worst {
  double ulps = 0, at = 0;
  void see(double e, double x) {
    if (!(e <= ulps)) ulps = e, at = x;
  }
};

template <class Got, class Ref>
Worst sweep(const std::vector<double>& xs, Got got, Ref ref, double (*envelope)(double) = nullptr) {
  Worst w;
  for (double x : xs) w.see(ulp_error(got(x), ref(x).get(), envelope ? envelope(x) : 0.0), x);
  return w;
}

// Si and Ci oscillate about their limits with amplitude 1/x.
double one_over_x(double x) { return 1.0 / std::fabs(x); }

// Bounds sit about twice above the errors measured on these grids (the
// kernels are not correctly rounded; a wrong coefficient or branch shows up
// as thousands of ulps or more).
#define EXPECT_ULPS(w, bound) EXPECT_LE((w).ulps, bound) << "worst at x = " << (w).at

TEST(FloatKernels, GammaAgainstMpfr) {
  auto ref = [](double x) { return reference(mpfr_gamma, x); };
  EXPECT_ULPS(sweep(grid(0.5, 20, 2000), gamma_f64, ref), 64);
  EXPECT_ULPS(sweep(grid(20, 170, 2000), gamma_f64, ref), 1500);  // the Lanczos set itself is off by ~460 ulps near 169
  EXPECT_ULPS(sweep(grid(-20, 0.5, 2000), gamma_f64, ref), 160);
}

TEST(FloatKernels, MpfrBackedKernelsAreCorrectlyRounded) {
  auto dg = [](double x) { return *digamma_f64(x); };
  EXPECT_ULPS(sweep(grid(-30, 100, 3000), dg, [](double x) { return reference(mpfr_digamma, x); }), 0.5);
  auto j0 = [](double x) { return bessel_j_f64(0, x); };
  auto j1 = [](double x) { return bessel_j_f64(1, x); };
  EXPECT_ULPS(sweep(grid(-50, 50, 3000), j0, [](double x) { return reference(mpfr_j0, x); }), 0.5);
  EXPECT_ULPS(sweep(grid(-50, 50, 3000), j1, [](double x) { return reference(mpfr_j1, x); }), 0.5);
}

TEST(FloatKernels, ExponentialIntegralAgainstMpfr) {
  auto ei = [](double x) { return *ei_f64(x); };
  auto ref = [](double x) { return reference(mpfr_eint, x); };
  EXPECT_ULPS(sweep(grid(-700, -1, 2000), ei, ref), 64);
  EXPECT_ULPS(sweep(grid(-1, -1e-6, 2000), ei, ref), 32);
  EXPECT_ULPS(sweep(grid(0.5, 45, 2000), ei, ref), 32);
  EXPECT_ULPS(sweep(grid(45, 700, 2000), ei, ref), 12);
}

TEST(FloatKernels, DilogAgainstMpfr) {
  auto li2 = [](double x) { return *dilog_f64(x); };
  auto ref = [](double x) { return reference(mpfr_li2, x); };
  EXPECT_ULPS(sweep(grid(-1000, -1, 2000), li2, ref), 4);
  EXPECT_ULPS(sweep(grid(-1, 1, 4000), li2, ref), 4);
}

// Si, Ci, Shi, Chi against the 200-bit series (itself checked against
// independent constants in the arbitrary-precision tests).
Mpfr series_ref(ExpIntegralKind k, double x) {
  Mpfr in(53);
  mpfr_set_d(in.get(), x, MPFR_RNDN);
  return exp_integral_series_mpfr(k, in.get(), 200)->mid;
}

TEST(FloatKernels, TrigonometricAndHyperbolicIntegrals) {
  auto si = [](double x) { return si_f64(x); };
  auto ci = [](double x) { return *ci_f64(x); };
  auto shi = [](double x) { return shi_f64(x); };
  auto chi = [](double x) { return *chi_f64(x); };
  auto ref = [](ExpIntegralKind k) { return [k](double x) { return series_ref(k, x); }; };
  EXPECT_ULPS(sweep(grid(-40, 40, 2000), si, ref(ExpIntegralKind::Si)), 32);
  EXPECT_ULPS(sweep(grid(0.01, 0.6, 500), ci, ref(ExpIntegralKind::Ci)), 16);
  EXPECT_ULPS(sweep(grid(0.7, 40, 2000), ci, ref(ExpIntegralKind::Ci), one_over_x), 128);
  EXPECT_ULPS(sweep(grid(-40, 40, 2000), shi, ref(ExpIntegralKind::Shi)), 24);
  EXPECT_ULPS(sweep(grid(0.6, 40, 2000), chi, ref(ExpIntegralKind::Chi)), 32);
}

TEST(FloatKernels, LambertWAgainstCertifiedBracket) {
  auto ref = [](double x) {
    Mpfr in(53);
    mpfr_set_d(in.get(), x, MPFR_RNDN);
    auto b = lambert_w_mpfr(in.get(), 200);
    Mpfr mid(200);
    mpfr_add(mid.get(), b->first.get(), b->second.get(), MPFR_RNDN);
    mpfr_div_2ui(mid.get(), mid.get(), 1, MPFR_RNDN);
    return mid;
  };
  auto w = [](double x) { return *lambert_w_f64(x); };
  // Next to the branch point, for small |x| and for huge x the value stays
  // accurate (a residual test alone would stop early there).
  EXPECT_ULPS(sweep(grid(-0.36787944117144, -0.3, 2000), w, ref), 4);
  EXPECT_ULPS(sweep(grid(-0.3, 3, 2000), w, ref), 4);
  EXPECT_ULPS(sweep(grid(1e-12, 1e-6, 200), w, ref), 4);
  EXPECT_ULPS(sweep(grid(3, 1e6, 2000), w, ref), 4);
  EXPECT_ULPS(sweep(grid(1e150, 1e300, 200), w, ref), 4);
}

TEST(FloatKernels, LambertWEdges) {
  EXPECT_EQ(lambert_w_f64(0.0), 0.0);
  EXPECT_FALSE(std::signbit(*lambert_w_f64(-0.0)));
  EXPECT_EQ(lambert_w_f64(-0.36787944117144233), -1.0);  // -1/e rounded lies just below -1/e
  EXPECT_EQ(lambert_w_f64(2.718281828459045), 1.0);
  EXPECT_EQ(lambert_w_f64(1.0), 0.5671432904097838);
  EXPECT_NEAR(*lambert_w_f64(10.0), 1.7455280027406994, 2.3e-16);
  EXPECT_NEAR(*lambert_w_f64(-0.3678), -0.9793607149578305, 2e-16);  // W0(-0.3678) = -0.97936071495783052
  // A float just above -1/e is not snapped to -1.
  double near = std::nextafter(-0.36787944117144233, 0.0);
  EXPECT_GT(*lambert_w_f64(near), -1.0 + 1e-8);
  for (double bad : {-0.3678794411714434, double(NAN), double(INFINITY)}) EXPECT_FALSE(lambert_w_f64(bad)) << bad;
}

TEST(FloatKernels, EdgeValues) {
  EXPECT_EQ(ei_f64(0.0), -INFINITY);
  EXPECT_FALSE(ei_f64(NAN));
  EXPECT_NEAR(*ei_f64(1.0), 1.8951178163559368, 4e-16);
  EXPECT_NEAR(*ei_f64(-1.0), -0.21938393439552029, 1e-15);  // the continued fraction converges slowly at 1
  EXPECT_EQ(ci_f64(INFINITY), 0.0);
  EXPECT_FALSE(ci_f64(-1.0));
  EXPECT_EQ(ci_f64(0.0), -INFINITY);
  EXPECT_EQ(si_f64(-INFINITY), -1.5707963267948966);
  EXPECT_EQ(si_f64(-7.0), -si_f64(7.0));
  EXPECT_EQ(chi_f64(0.0), -INFINITY);
  EXPECT_EQ(shi_f64(0.0), 0.0);
  EXPECT_FALSE(std::signbit(shi_f64(-0.0)));
  EXPECT_EQ(shi_f64(-2.0), -shi_f64(2.0));
  EXPECT_TRUE(std::isnan(si_f64(NAN)) && std::isnan(shi_f64(NAN)) && std::isnan(gamma_f64(NAN)));
  // Infinite arguments get their limits.
  EXPECT_EQ(ei_f64(INFINITY), INFINITY);
  EXPECT_EQ(ei_f64(-INFINITY), 0.0);
  EXPECT_EQ(chi_f64(INFINITY), INFINITY);
  EXPECT_EQ(shi_f64(-INFINITY), -INFINITY);

  EXPECT_EQ(dilog_f64(1.0), 1.6449340668482264);
  EXPECT_FALSE(dilog_f64(1.0000001));
  EXPECT_FALSE(dilog_f64(-INFINITY));
  EXPECT_EQ(dilog_f64(0.0), 0.0);
  EXPECT_EQ(gamma_f64(0.0), INFINITY);
  EXPECT_EQ(gamma_f64(-3.0), INFINITY);
  EXPECT_NEAR(gamma_f64(5.0), 24.0, 1e-13);
  EXPECT_FALSE(digamma_f64(0.0));
  EXPECT_FALSE(digamma_f64(-3.0));
  EXPECT_EQ(bessel_j_f64(0, 0.0), 1.0);
  EXPECT_EQ(bessel_j_f64(1, 0.0), 0.0);
}

TEST(FloatKernels, EllipticIntegrals) {
  EXPECT_EQ(elliptic_k_agm(0.0), 1.5707963267948966);
  EXPECT_FALSE(elliptic_k_agm(1.0));
  EXPECT_TRUE(elliptic_k_agm(-1.0));
  EXPECT_NEAR(*elliptic_k_agm(0.5), 1.8540746773013719, 4e-16);
  EXPECT_EQ(elliptic_e_agm(1.0), 1.0);
  EXPECT_FALSE(elliptic_e_agm(1.5));
  const double e05 = 1.3506438810476755;
  EXPECT_NEAR(*elliptic_e_agm(0.5), e05, 4e-16);
  // The incomplete integral over [0, pi/2] is the complete one.
  double phi = 1.5707963267948966, m = 0.5;
  auto g = [&](double t) { return elliptic_e_integrand(m, t); };
  double whole = phi / 6 * (g(0) + 4 * g(phi / 2) + g(phi));
  auto e = elliptic_e_simpson(m, 50, 0, phi, g(0), g(phi), g(phi / 2), whole, 1e-11);
  ASSERT_TRUE(e);
  EXPECT_NEAR(*e, e05, 1e-11);
  auto k = elliptic_f_simpson(m, 50, 0, phi, 1 / g(0), 1 / g(phi), 1 / g(phi / 2),
                              phi / 6 * (1 / g(0) + 4 / g(phi / 2) + 1 / g(phi)), 1e-11);
  EXPECT_NEAR(*k, *elliptic_k_agm(m), 1e-11);
  // Pi(n; phi | 0) at n = 0 is phi; a zero of 1 - n sin² at a new sample gives no value.
  auto pi0 = elliptic_pi_simpson(0.0, 0.0, 50, 0, 1.0, 1, 1, 1, 1.0, 1e-11);
  EXPECT_NEAR(*pi0, 1.0, 1e-15);
  double n = 1.0 / std::pow(std::sin(phi / 4), 2);  // pole exactly at the first new sample
  EXPECT_FALSE(elliptic_pi_simpson(n, 0.0, 50, 0, phi, 1, 1, 1, 1.0, 1e-11));
  // A pole inside [0, 1] off every sample (sin²t = 1/2 at t = π/4): the
  // quadrature gives up after a bounded number of samples instead of
  // splitting every interval down to depth 50.
  auto pg = [](double t) { return elliptic_pi_integrand(2.0, 0.5, t); };
  EXPECT_FALSE(elliptic_pi_simpson(2.0, 0.5, 50, 0, 1.0, pg(0), pg(1.0), pg(0.5), (pg(0) + 4 * pg(0.5) + pg(1.0)) / 6,
                                   1e-11));
}

}  // namespace
