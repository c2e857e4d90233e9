// Float values of RootSum nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "../simplify/fixture.hpp"
#include "eval/root_sum.hpp"

using namespace quorvane;

namespace {

class RootSum : public qtest::ExprFixture {};

// Each case sums body over the roots of poly in x, counted with multiplicity: for x^2 - 2 and body
// x^2 that is 2 + 2 = 4. An empty want means no value is returned, as for a sum that is not real,
// a constant polynomial or an unbound symbol.
TEST_F(RootSum, FloatValues) {
  ExprId iu = p.imaginary_unit();
  ExprId log_x = p.func("log", {x});
  struct Case { ExprId poly, body; std::optional<double> want; };
  const Case cases[] = {
      {p.add({pw(x, I(2)), I(-2)}), pw(x, I(2)), 4.0},
      {p.add({pw(x, I(2)), I(1)}), x, 0.0},
      {p.add({pw(x, I(2)), I(1)}), p.mul({iu, x}), 0.0},
      {pw(x, I(3)), p.add({x, I(1)}), 3.0},
      {p.add({x, I(-3)}), log_x, std::log(3.0)},
      {p.add({x, I(3)}), log_x, std::nullopt},  // ln 3 + πi
      {p.add({p.mul({R(1, 2), x}), I(-1)}), x, 2.0},
      {p.add({pw(x, I(25)), I(-1)}), x, std::nullopt},
      {I(4), x, std::nullopt},
      {p.add({x, p.mul({I(-1), iu})}), x, std::nullopt},
      {p.add({pw(x, I(3)), I(-2)}), y, 3.5},  // y bound by the caller
      {p.add({pw(x, I(3)), I(-2)}), p.symbol("z", Domain::Real), std::nullopt},
      {p.add({pw(x, I(5)), p.mul({I(-3), x}), I(1)}), pw(x, I(4)), 12.0},  // Newton sum p4 = 4·3
      {p.add({pw(x, I(2)), p.mul({I(-2), x}), I(1)}), x, 2.0},  // a double root counts twice
      // Roots are sought on the squarefree factors, so multiplicity is exact.
      {pw(p.add({x, I(-1)}), I(3)), x, 3.0},
      {pw(p.add({x, I(-1)}), I(24)), x, 24.0},
      {p.mul({pw(p.add({x, I(-1)}), I(3)), p.add({pw(x, I(2)), I(1)})}), pw(x, I(2)), 1.0},
  };
  // The body y does not depend on the root, so the three roots of x^3 - 2 add 3.5 / 3 three times,
  // giving 3.5.
  F64Bindings env{{y, 3.5 / 3}};
  for (const Case& c : cases) {
    auto v = eval_root_sum_f64(c.poly, x, c.body, env, p);
    // Fatal on a mismatch, because the next line dereferences v whenever a value is wanted.
    ASSERT_EQ(v.has_value(), c.want.has_value()) << plain_text(p, c.poly);
    if (c.want) { EXPECT_NEAR(*v, *c.want, 1e-12) << plain_text(p, c.poly); }
  }
}

}  // namespace
