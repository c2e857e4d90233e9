// The gate's reading of an answer at the points where what it divides by,
// takes a root of or the logarithm of vanishes: an answer has a value
// wherever the integrand has one, or a condition names the point.
#include <gtest/gtest.h>

#include "integrate/gate/value_points.hpp"
#include "kernel/side_condition.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class ValuePoints : public qtest::PoolFixture {
 protected:
  ExprId root(ExprId e) { return f("sqrt", e); }
  ExprId inv(ExprId e) { return p.pow(e, n(-1)); }
  ExprId sq(ExprId e) { return p.pow(e, n(2)); }
  ExprId plus(ExprId e, int64_t c) { return p.add({e, n(c)}); }
  std::vector<RewriteStep> naming(ExprId e) { return {RewriteStep{"rule", x, x, {SideCondition::non_zero(e)}}}; }
  using Points = std::vector<mpq_class>;
};

TEST_F(ValuePoints, RemovableQuotientsAreFound) {
  // √(x²·(x + 3))/(x·√(x + 3))·x²/2 is 0/0 at −3 and 0, where the integrand
  // √(x²·(x + 3)) is 0.
  const ExprId g = root(p.mul({sq(x), plus(x, 3)}));
  const ExprId F = p.mul({g, inv(p.mul({x, root(plus(x, 3))})), sq(x), p.rational_i32(1, 2)});
  EXPECT_EQ(points_without_value(F, g, x, p), (Points{-3, 0}));
  // A condition names a point for the caller; the other one is still found.
  EXPECT_EQ(points_without_value(F, g, x, p, naming(plus(x, 3))), Points{0});
  EXPECT_TRUE(points_without_value(F, g, x, p, naming(p.mul({x, plus(x, 3)}))).empty());
  // √(x²)·x/2 for √(x²) has its value 0 at 0.
  EXPECT_TRUE(points_without_value(p.mul({root(sq(x)), x, p.rational_i32(1, 2)}), root(sq(x)), x, p).empty());
}

TEST_F(ValuePoints, OnlyPointsWhereTheIntegrandHasAValueAreAsked) {
  // x·log x − x for log x, and log(x − 1/2) for 1/(x − 1/2): f has none either.
  const ExprId log_x = f("log", x);
  EXPECT_TRUE(points_without_value(p.add({p.mul({x, log_x}), p.mul({n(-1), x})}), log_x, x, p).empty());
  const ExprId shifted = p.add({x, p.rational_i32(-1, 2)});
  EXPECT_TRUE(points_without_value(f("log", shifted), inv(shifted), x, p).empty());
  // A log 0 times 0 where f is finite.
  const ExprId F = p.add({x, p.mul({f("log", sq(shifted)), sq(shifted)})});
  EXPECT_EQ(points_without_value(F, n(1), x, p), (Points{mpq_class(1, 2)}));
}

}  // namespace
