/*
 * Checks the numeric and the structural side of differential systems: evaluating a right-hand
 * side, integrating it with fixed RK4 steps, and reducing the index of a differential-algebraic
 * system. Expressions are built in the fixture's pool, so results can be compared by id.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../support/pool_fixture.hpp"
#include "ode_systems/dae.hpp"
#include "ode_systems/integrate.hpp"

using namespace quorvane;

namespace {

class OdeSystems : public qtest::PoolFixture {
 protected:
  ExprId t = p.symbol("t", Domain::Real);
  ExprId neg(ExprId e) { return p.mul({n(-1), e}); }
};

TEST_F(OdeSystems, VectorFieldValuesAndErrors) {
  // At x = 2, y = 1, t = 3 the field is x·t = 6 and atan2(1, 2); the state values follow the order
  // of the variable list.
  const Ode ode = *ode_new({x, y}, {p.mul({x, t}), p.func("atan2", {y, x})}, t, p);
  const auto v = eval_vector_field(ode, {2.0, 1.0}, p, 3.0);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], 6.0);
  EXPECT_EQ((*v)[1], std::atan2(1.0, 2.0));
  const Ode pole = *ode_new({x}, {p.pow(p.add({t, n(-1)}), n(-1))}, t, p);
  const auto inf = eval_vector_field(pole, {0.0}, p, 1.0);
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().coded().message, "vector field produced a non-finite value: f(1) = inf");
  // The symbol k is neither a state nor the time, so it has no value to evaluate with.
  const Ode unknown = *ode_new({x}, {p.add({x, p.symbol("k", Domain::Real)})}, t, p);
  EXPECT_EQ(eval_vector_field(unknown, {0.0}, p, 0.0).error().coded().code, "E-ODE-024");
}

TEST_F(OdeSystems, NativeSwitchKeepsTheTrajectory) {
  // Harmonic oscillator over enough steps that the right-hand sides go native
  // part way; the solution stays on the circle.
  const Ode ode = *ode_new({x, y}, {y, neg(x)}, t, p);
  const auto traj = ode_integrate_rk4(ode, {1.0, 0.0}, Rk4Options{1e-3, 1000000}, p, 0.0, 10.0);
  ASSERT_TRUE(traj);
  // RK4 evaluates the field four times a step; without enough calls the run would end before the
  // switch and test nothing.
  ASSERT_GT(traj->len() * 4, kNativeAfterCalls);
  // States are stored flat, two values a step, so the last pair starts at (len - 1)·2.
  const double* last = traj->y.data() + (traj->len() - 1) * 2;
  EXPECT_NEAR(last[0], std::cos(10.0), 1e-10);
  EXPECT_NEAR(last[1], -std::sin(10.0), 1e-10);
}

TEST_F(OdeSystems, PantelidesCountsPerEquation) {
  const ExprId u = p.symbol("u", Domain::Real), v = p.symbol("v", Domain::Real), lam = p.symbol("lam", Domain::Real);
  auto d = [&](const char* s) { return p.symbol(s, Domain::Real); };
  const ExprId dx = d("dx"), dy = d("dy"), du = d("du"), dv = d("dv"), dl = d("dlam");
  // A pendulum in Cartesian coordinates: the multiplier lam occurs only in the force equations,
  // and the last equation holds the point on the unit circle.
  Dae dae{std::nullopt,
          {p.add({dx, neg(u)}), p.add({dy, neg(v)}), p.add({du, p.mul({lam, x})}),
           p.add({dv, p.mul({lam, y}), n(-10)}), p.add({p.pow(x, n(2)), p.pow(y, n(2)), n(-1)})},
          {x, y, u, v, lam},
          {dx, dy, du, dv, dl},
          t};
  const auto r = pantelides(dae, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dae.index, 3u);
  EXPECT_EQ(r->equations_added, 4u);
  // The five given equations count 0. The four added ones are the circle differentiated once and
  // twice, and the first two equations differentiated once.
  EXPECT_EQ(r->differentiation_counts, (std::vector<uint64_t>{0, 0, 0, 0, 0, 1, 1, 1, 2}));
}

TEST_F(OdeSystems, TotalDerivativeCountsEachTermOnce) {
  const ExprId dx = p.symbol("dx", Domain::Real);
  // d/dt (x*t) with the jet x -> dx: x + t*dx, each term once.
  const auto g = dae_total_derivative(p.mul({x, t}), {{x, dx}, {x, dx}}, t, p);
  ASSERT_TRUE(g);
  const auto once = dae_total_derivative(p.mul({x, t}), {{x, dx}}, t, p);
  ASSERT_TRUE(once);
  EXPECT_EQ(*g, *once);
  const auto zero = dae_total_derivative(n(5), {{x, dx}}, t, p);
  EXPECT_EQ(*zero, n(0));
}

}  // namespace
