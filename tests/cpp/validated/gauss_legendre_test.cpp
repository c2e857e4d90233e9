/*
 * Tests integration with proven error bounds, starting from the complex evaluation it rests on. An
 * expression is compiled into a function of one variable, which either encloses its values on a
 * complex box or refuses the box. The integrator needs such boxes around the interval to bound its
 * error, so a wrongly accepted pole or cut would make its bounds false. The later tests therefore
 * check results against known integrals, and check that a singularity on the interval is refused
 * unless its removal is described.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "validated/bounds/gauss_legendre.hpp"

using namespace quorvane;

namespace {

constexpr slong kWp = 144;

struct Fixture {
  // The pool must stay declared before x, whose initializer already uses it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId f(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  ExprId inv(ExprId a) { return pool.pow(a, pool.integer_i32(-1)); }
  // Dereferences without a check, so it suits only expressions that compile; refused ones go to
  // HolomorphicFn::compile directly.
  HolomorphicFn compile(ExprId e) { return *HolomorphicFn::compile(pool, e, x, kWp); }
};

Mpfr num(double v) {
  Mpfr m(128);
  mpfr_set_d(m.get(), v, MPFR_RNDN);
  return m;
}

// The ball meets the double nearest the truth, within that double's rounding.
bool near(const ArbBall& b, double truth) { return std::abs(b.mid_f64() - truth) <= b.rad_f64() + 4e-16 * std::abs(truth); }

// f on the complex ball (re ± rre) + (im ± rim)i.
bool finite_on(const HolomorphicFn& fn, double re, double rre, double im, double rim) {
  Acb z, v;
  // arb_set_d also clears the radius, so each midpoint has to be set before its radius. mag_set_d
  // rounds up, so the box is never smaller than asked.
  arb_set_d(acb_realref(z.get()), re);
  mag_set_d(arb_radref(acb_realref(z.get())), rre);
  arb_set_d(acb_imagref(z.get()), im);
  mag_set_d(arb_radref(acb_imagref(z.get())), rim);
  return fn.eval(v.get(), z.get());
}

TEST(HolomorphicFn, AdmitsOnlyConstructsThatProveHolomorphy) {
  Fixture t;
  const ExprId y = t.pool.symbol("y", Domain::Real);
  // gamma is refused although it is holomorphic away from its poles, and x + y because y is a
  // second free symbol.
  for (ExprId e : {t.f("abs", t.x), t.f("gamma", t.x), t.pool.add({t.x, y})})
    EXPECT_FALSE(HolomorphicFn::compile(t.pool, e, t.x, kWp)) << raw(e);
  // Cuts, poles and the branch points of atan are refused, not crossed.
  const HolomorphicFn log = t.compile(t.f("log", t.x)), sqrt = t.compile(t.f("sqrt", t.x));
  const HolomorphicFn recip = t.compile(t.inv(t.x)), atan = t.compile(t.f("atan", t.x));
  const HolomorphicFn tan = t.compile(t.f("tan", t.x));
  const HolomorphicFn root = t.compile(t.pool.pow(t.x, t.pool.rational_i32(1, 3)));
  EXPECT_TRUE(finite_on(log, 1, 0.5, 0, 0.5));
  EXPECT_FALSE(finite_on(log, -1, 0.5, 0, 0.1));
  // The real part spans -0.1 to 0.5 and so reaches the cut along the negative axis.
  EXPECT_FALSE(finite_on(sqrt, 0.2, 0.3, 0, 0.1));
  EXPECT_FALSE(finite_on(root, -1, 0.1, 0, 0.1));
  EXPECT_TRUE(finite_on(root, 1, 0.1, 0, 0.1));
  EXPECT_FALSE(finite_on(recip, 0.5, 0.6, 0, 0.1));
  // The real part stays at 1 or more, clear of the cuts on the imaginary axis; the next box
  // touches ±i itself.
  EXPECT_TRUE(finite_on(atan, 5, 4, 0, 0.9));
  EXPECT_FALSE(finite_on(atan, 0, 0.1, 0, 1.0));
  // The box covers 1.4 to 1.6, which includes the pole at π/2 ≈ 1.5708.
  EXPECT_FALSE(finite_on(tan, 1.5, 0.1, 0, 0.1));
  // Polynomials carry their degree; anything else does not.
  EXPECT_EQ(t.compile(t.pool.mul({t.pool.pow(t.x, t.pool.integer_i32(3)), t.pool.add({t.x, t.pool.integer_i32(1)})}))
                .polynomial_degree(),
            4u);
  EXPECT_FALSE(recip.polynomial_degree());
}

TEST(GaussLegendre, EnclosesWithProvenErrors) {
  Fixture t;
  const Mpfr zero = num(0), one = num(1), target = num(1e-9);
  struct Case {
    // Despite its name, width limits the radius of the result, far below the 1e-9 passed as
    // target.
    ExprId e;
    double lo, hi, truth, width;
  };
  const ExprId x2 = t.pool.mul({t.x, t.x});
  const Case cases[] = {
      {t.f("exp", t.x), 0, 1, std::exp(1.0) - 1, 1e-20},
      // exact through the degree: x^9 needs 5 nodes
      {t.pool.pow(t.x, t.pool.integer_i32(9)), 0, 1, 0.1, 1e-30},
      // poles at ±i, close to the interval: narrow ellipses only
      {t.inv(t.pool.add({x2, t.pool.integer_i32(1)})), 0, 1, std::atan(1.0), 1e-20},
  };
  for (const Case& c : cases) {
    const HolomorphicFn fn = t.compile(c.e);
    auto r = gauss_legendre_integral(fn, num(c.lo).get(), num(c.hi).get(), target.get(), 128);
    ASSERT_TRUE(r) << raw(c.e);
    EXPECT_TRUE(r->tight && near(r->value, c.truth)) << raw(c.e);
    EXPECT_LT(r->value.rad_f64(), c.width) << raw(c.e);
  }
  // A pole inside the interval: no ellipse around it avoids it.
  const HolomorphicFn pole = t.compile(t.inv(t.pool.add({t.x, t.pool.rational_i32(-1, 3)})));
  EXPECT_FALSE(gauss_legendre_integral(pole, zero.get(), one.get(), target.get(), 128));
}

TEST(GaussLegendre, BoundsARemovableSingularityThroughTheDerivatives) {
  Fixture t;
  const ExprId s = t.f("sin", t.x);
  // Built as sin(x)·x⁻¹, this has no finite enclosure on a box around 0, although sin(x)/x tends
  // to 1 there.
  const HolomorphicFn fn = t.compile(t.pool.mul({s, t.inv(t.x)}));
  const HolomorphicFn n = t.compile(s), d = t.compile(t.x);
  // The quotient of the derivatives, cos(x)/1, stays finite at 0 and can stand in for sin(x)/x
  // near that point.
  const HolomorphicFn q = t.compile(t.pool.mul({t.f("cos", t.x), t.inv(t.pool.integer_i32(1))}));
  const Mpfr zero = num(0), one = num(1), target = num(1e-9);
  // The same integral without the removable point must fail, which shows that the success below
  // comes from r.
  EXPECT_FALSE(gauss_legendre_integral(fn, zero.get(), one.get(), target.get(), 128));
  const RemovablePoint r{n, d, q, zero.get()};
  auto si = gauss_legendre_integral(fn, zero.get(), one.get(), target.get(), 128, &r);
  ASSERT_TRUE(si);
  EXPECT_TRUE(si->tight && near(si->value, 0.94608307036718301494));
  EXPECT_LT(si->value.rad_f64(), 1e-20);
}

}  // namespace
