// Float values of RootSum nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/root_sum.hpp"
#include "kernel/display_plain.hpp"

using namespace quorvane;

namespace {

class RootSum : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
};

TEST_F(RootSum, FloatValues) {
  ExprId I = p.imaginary_unit();
  ExprId log_x = p.func("log", {x});
  struct Case { ExprId poly, body; std::optional<double> want; };
  const Case cases[] = {
      {p.add({pw(x, 2), n(-2)}), pw(x, 2), 4.0},
      {p.add({pw(x, 2), n(1)}), x, 0.0},
      {p.add({pw(x, 2), n(1)}), p.mul({I, x}), 0.0},
      {pw(x, 3), p.add({x, n(1)}), 3.0},
      {p.add({x, n(-3)}), log_x, std::log(3.0)},
      {p.add({x, n(3)}), log_x, std::nullopt},  // ln 3 + πi
      {p.add({p.mul({q(1, 2), x}), n(-1)}), x, 2.0},
      {p.add({pw(x, 25), n(-1)}), x, std::nullopt},
      {n(4), x, std::nullopt},
      {p.add({x, p.mul({n(-1), I})}), x, std::nullopt},
      {p.add({pw(x, 3), n(-2)}), y, 3.5},  // y bound by the caller
      {p.add({pw(x, 3), n(-2)}), p.symbol("z", Domain::Real), std::nullopt},
      {p.add({pw(x, 5), p.mul({n(-3), x}), n(1)}), pw(x, 4), 12.0},  // Newton sum p4 = 4·3
      {p.add({pw(x, 2), p.mul({n(-2), x}), n(1)}), x, 2.0},  // a double root counts twice
      // Twenty-four coincident roots: the approximations never settle, and an
      // unsettled set is no value even though every residual is tiny.
      {pw(p.add({x, n(-1)}), 24), x, std::nullopt},
  };
  F64Bindings env{{y, 3.5 / 3}};
  for (const Case& c : cases) {
    auto v = eval_root_sum_f64(c.poly, x, c.body, env, p);
    ASSERT_EQ(v.has_value(), c.want.has_value()) << plain_text(p, c.poly);
    if (c.want) EXPECT_NEAR(*v, *c.want, 1e-12) << plain_text(p, c.poly);
  }
}

}  // namespace
