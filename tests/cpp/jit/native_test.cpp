/*
 * Compiles pool expressions to native code, runs them and compares the doubles exactly; where
 * compilation fails, it compares the message. The fixture returns either the callable or the error
 * text, so a test gives just an expression and its ordered inputs. That order is the calling
 * convention: an input's position in the list is the slot its value is read from. The last test
 * checks the order of post_order directly, without compiling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/pool_fixture.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compiled_fn.hpp"

using namespace quorvane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Native : public qtest::PoolFixture {
 protected:
  NativeCode native(ExprId e, std::vector<ExprId> inputs) {
    auto c = jit_compile(e, inputs, p);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
    return std::move(*c);
  }
  std::string refusal(ExprId e, std::vector<ExprId> inputs) { return jit_compile(e, inputs, p).error().message(); }
};

TEST_F(Native, ScalarAndBulkEntries) {
  NativeCode id = native(x, {x});
  const double v[] = {2.5};
  EXPECT_EQ(id.scalar(v, 1), 2.5);
  const ExprId e = p.add({p.mul({x, y}), f("sin", x), p.pow(y, n(2))});
  NativeCode c = native(e, {x, y});
  const double flat[] = {0.5, 1.5, 2.5, -1.0, 2.0, 3.0};  // x column, then y column
  double out[3] = {0, 0, 0};
  c.bulk(flat, 2, out, 3);
  for (int p_ = 0; p_ < 3; ++p_) {
    // Each input's column is as long as the point count, so point 1 reads flat[1] = 1.5 and flat[3
    // + 1] = 2.0.
    const double xv = flat[p_], yv = flat[3 + p_];
    // The comparison is exact, so the grouping matters: start from 0.0 and add the terms in
    // operand order. Another grouping may round differently.
    EXPECT_EQ(out[p_], ((0.0 + xv * yv) + std::sin(xv)) + std::pow(yv, 2.0)) << p_;
    const double row[] = {xv, yv};
    EXPECT_EQ(c.scalar(row, 2), out[p_]);
  }
  double untouched[1] = {7.0};
  c.bulk(flat, 2, untouched, 0);
  EXPECT_EQ(untouched[0], 7.0);
  // A duplicated input reads its later slot.
  NativeCode dup = native(x, {x, x});
  const double two[] = {1.0, 2.0};
  EXPECT_EQ(dup.scalar(two, 2), 2.0);
}

TEST_F(Native, HostFunctionsKeepTheirDefinitions) {
  NativeCode atanh = native(f("atanh", x), {x});
  NativeCode sign = native(f("sign", x), {x});
  NativeCode round = native(f("round", x), {x});
  NativeCode abs = native(f("abs", x), {x});
  auto at = [](const NativeCode& c, double v) { return c.scalar(&v, 1); };
  // At 0.5 the argument 2x / (1 - x) is 1.0 / 0.5 = 2, hence log1p(2).
  volatile double two = 2.0;  // the library's log1p, not the compiler's folded value
  EXPECT_EQ(at(atanh, 0.5), 0.5 * std::log1p(two));
  EXPECT_EQ(at(atanh, 1.0), HUGE_VAL);
  EXPECT_EQ(at(sign, kNaN), 0.0);
  EXPECT_EQ(at(sign, -3.0), -1.0);
  EXPECT_EQ(at(round, 2.5), 3.0);
  EXPECT_EQ(at(round, -2.5), -3.0);
  // This is the largest double below 0.5. Adding 0.5 to it rounds up to 1.0, so rounding by
  // floor(v + 0.5) would give 1.
  EXPECT_EQ(at(round, 0.49999999999999994), 0.0);
  // -0.0 == 0.0 holds, so just the sign bit can tell them apart.
  EXPECT_FALSE(std::signbit(at(abs, -0.0)));
}

TEST_F(Native, Refusals) {
  EXPECT_EQ(refusal(f("erf", x), {x}), "unsupported expression node: function 'erf'");
  EXPECT_EQ(refusal(p.add({x, y}), {x}), "unsupported expression node: unbound symbol 'y'");
  const ExprId a2 = p.func("atan2", {x, y});
  EXPECT_EQ(refusal(a2, {x, y}), "unsupported expression node: " + diagnostic_text(p.node(a2)));
  const ExprId pw = p.piecewise({{p.gt(x, n(0)), n(1)}}, n(2));
  EXPECT_EQ(refusal(pw, {x}), "unsupported expression node: " + diagnostic_text(p.node(pw)));
  // A non-symbol input is read from its slot, but its children are still walked.
  const ExprId x1 = p.add({x, n(1)});
  NativeCode slot = native(p.mul({x1, n(2)}), {x1, x});
  const double v[] = {10.0, 0.0};
  // Slot 0 gives 10 * 2 = 20; computing x + 1 from x = 0 would give 2.
  EXPECT_EQ(slot.scalar(v, 2), 20.0);
  EXPECT_EQ(refusal(p.mul({x1, n(2)}), {x1}), "unsupported expression node: unbound symbol 'x'");
}

TEST_F(Native, PostOrderListsChildrenFirst) {
  // R = [B, X] with B = [X]: X must come before B although R lists B first.
  const ExprId xs = f("sin", x);
  const ExprId b = f("cos", xs);
  const ExprId r = p.add({b, xs});
  std::vector<ExprId> order = post_order(r, p);
  auto pos = [&](ExprId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  // The nodes are x, xs, b and r: xs has two parents but is listed once.
  EXPECT_EQ(order.size(), 4u);
  EXPECT_LT(pos(x), pos(xs));
  EXPECT_LT(pos(xs), pos(b));
  EXPECT_EQ(order.back(), r);
}

}  // namespace
