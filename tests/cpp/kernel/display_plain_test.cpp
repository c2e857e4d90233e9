/*
 * Pins the parenthesised text of plain_text, and with it the helpers that order expressions by
 * that text, write sums and products over one variable, and record rewrite steps. The fixture
 * supplies a new pool for each test, and creation order decides how sums list their operands.
 * Heavily shared expressions must be cut at kPlainTextLimit, and deeply nested ones must print
 * without using up the native stack.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/display.hpp"
#include "kernel/step_log.hpp"

using namespace quorvane;

namespace {

class Plain : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId one = p.integer_i32(1);  // created before x: sums list it first
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  std::string t(ExprId id) { return plain_text(p, id); }
};

TEST_F(Plain, ArithmeticKeepsStoredOrderAndEveryParenthesis) {
  EXPECT_EQ(t(p.add({x, one})), "(1 + x)");
  ExprId sum = p.add({x, one});
  ExprId w = p.symbol("w", Domain::Real);  // created after the sum: listed after it
  EXPECT_EQ(t(p.mul({sum, w})), "((1 + x) * w)");
  EXPECT_EQ(t(p.func("f", {})), "f()");
  EXPECT_EQ(t(p.func("my_fn", {x, y})), "my_fn(x, y)");
  // A sum without operands is legal here; the brackets remain with nothing between them.
  EXPECT_EQ(t(p.add({})), "()");
}

// Operands are bracketed by kind, and a negative number as a base too: "-2^x" would read as -(2^x).
TEST_F(Plain, PowerOperandsAreBracketedByKindAndSign) {
  ExprId two = p.integer_i32(2);
  struct Case { ExprId e; const char* text; };
  // As exponents, integers (even -1) and the float 0.5 stand bare, while a fraction is bracketed
  // because x^1/2 would read as (x^1)/2. As a base, a number is bracketed when negative.
  for (Case c : {Case{p.pow(x, p.integer_i32(-1)), "x^-1"}, {p.pow(p.integer_i32(-2), x), "(-2)^x"},
                 {p.pow(p.integer_i32(-2), two), "(-2)^2"}, {p.pow(p.float_(53, -1.5), two), "(-1.5000000000000000)^2"},
                 {p.pow(p.rational_i32(-1, 3), x), "(-1/3)^x"}, {p.pow(two, x), "2^x"},
                 {p.pow(x, p.rational_i32(1, 2)), "x^(1/2)"}, {p.pow(p.pow(x, two), p.integer_i32(3)), "(x^2)^3"},
                 {p.pow(p.add({x, one}), two), "(1 + x)^2"}, {p.pow(p.func("sin", {x}), two), "sin(x)^2"},
                 {p.pow(x, p.float_(53, 0.5)), "x^5.0000000000000000e-1"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Plain, NumbersPrintExactly) {
  mpz_class big("123456789012345678901234567890123456789");
  EXPECT_EQ(t(p.integer(BigInt(big))), "123456789012345678901234567890123456789");
  EXPECT_EQ(t(p.rational_i32(-3, 4)), "-3/4");
  struct Case { double v; const char* text; };
  // Finite nonzero values carry 17 significant digits at 53 bits, so 123.25 gets 14 decimals;
  // 1e20, 0.5 and 0.001 switch to an exponent. 0.0 must come before -0.0: the two share one pool
  // node, and the first one interned decides the sign.
  for (Case c : {Case{0.0, "0"}, {-0.0, "0"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "NaN"},
                 {0.5, "5.0000000000000000e-1"}, {1.5, "1.5000000000000000"}, {-2, "-2.0000000000000000"},
                 {100, "100.00000000000000"}, {123.25, "123.25000000000000"}, {1e20, "1.0000000000000000e20"},
                 {0.001, "1.0000000000000000e-3"}})
    EXPECT_EQ(t(p.float_(53, c.v)), c.text) << c.v;
  // -0 interned first keeps its sign in its own pool.
  ExprPool q;
  EXPECT_EQ(plain_text(q, q.float_(53, -0.0)), "-0");
  EXPECT_EQ(plain_text(q, q.float_(128, 1.0)).size(), 41u);  // 40 digits and a point
}

TEST_F(Plain, LogicQuantifiersAndSpecialNodes) {
  ExprId zero = p.integer_i32(0);
  ExprId m1 = p.integer_i32(-1);
  ExprId pw = p.piecewise({{p.lt(x, zero), m1}, {p.gt(x, zero), one}}, zero);
  EXPECT_EQ(t(pw), "Piecewise(((x < 0), -1), ((x > 0), 1); default=0)");
  EXPECT_EQ(t(p.piecewise({}, zero)), "Piecewise(; default=0)");
  EXPECT_EQ(t(p.le(x, y)), "(x \u2264 y)");
  ExprId conj = p.pred_and({p.lt(x, one), p.lt(y, p.integer_i32(2)), p.lt(z, p.integer_i32(3))});
  EXPECT_EQ(t(conj), "((x < 1) \u2227 (y < 2) \u2227 (z < 3))");
  EXPECT_EQ(t(p.pred_not(p.lt(x, one))), "\u00ac((x < 1))");
  EXPECT_EQ(t(p.forall(x, p.ge(x, zero))), "\u2200 x . (x \u2265 0)");
  EXPECT_EQ(t(p.big_o(p.pow(x, p.integer_i32(3)))), "O(x^3)");
  EXPECT_EQ(t(p.intern(node::RootSum{p.add({x, one}), x, y})), "RootSum((1 + x), x . y)");
}

TEST_F(Plain, SharedDagTextIsBounded) {
  ExprId e = p.add({x, y});
  // Each round uses e twice, so the text more than doubles while the pool gains only a few nodes;
  // after 64 rounds the full text would exceed 2^64 characters. The cut-off mark takes three bytes
  // in UTF-8, which is the + 3 below.
  for (int i = 0; i < 64; ++i) e = p.mul({e, p.add({e, one})});
  std::string s = t(e);
  EXPECT_LE(s.size(), kPlainTextLimit + 3);
  EXPECT_EQ(s.substr(s.size() - 3), "\u2026");
}

TEST_F(Plain, DeepNestingDoesNotUseTheNativeStack) {
  ExprId e = x;
  for (int i = 0; i < 200000; ++i) e = p.func("f", {e});
  EXPECT_EQ(t(e).size(), 200000u * 3 + 1);
}

TEST_F(Plain, TextOrderAndNaturalNumberText) {
  ExprId ab = p.symbol("ab", Domain::Real), abc = p.symbol("abc", Domain::Real), b = p.symbol("b", Domain::Real);
  // A prefix sorts before the longer name, and equal texts are not less than each other, as a
  // strict order requires.
  EXPECT_TRUE(plain_text_less(p, ab, abc));
  EXPECT_TRUE(plain_text_less(p, abc, b));
  EXPECT_FALSE(plain_text_less(p, ab, ab));
  ExprId two = p.integer_i32(2);
  ExprId n = p.symbol("n", Domain::Integer);
  EXPECT_EQ(write_infix_sum_product(p, p.add({one, n}), n, "n"), "(1 + n)");
  ExprId two_n = p.mul({two, n});
  ExprId three = p.integer_i32(3);
  EXPECT_EQ(write_infix_sum_product(p, p.add({two_n, three}), n, "n"), "((2 * n) + 3)");
  // A negative constant or a symbol other than n gives no text. The bare variable gives none
  // either, although n is accepted inside a sum.
  EXPECT_EQ(write_infix_sum_product(p, p.add({n, p.integer_i32(-1)}), n, "n"), std::nullopt);
  EXPECT_EQ(write_infix_sum_product(p, p.add({n, x}), n, "n"), std::nullopt);
  EXPECT_EQ(write_infix_sum_product(p, p.integer_i32(0), n, "n"), "0");
  EXPECT_EQ(write_infix_sum_product(p, n, n, "n"), std::nullopt);
  // INT64_MIN has no positive counterpart in int64_t, so a conversion that negated first would
  // overflow.
  EXPECT_EQ(i64_to_decimal(INT64_MIN), "-9223372036854775808");
}

TEST(StepLog, AppendOnlyAndExpandLimitNotes) {
  std::vector<RewriteStep> log;
  push_step(log, {"a", expr_id(0), expr_id(1), {}});
  push_step(log, {"b", expr_id(1), expr_id(2), {}});
  std::vector<RewriteStep> more{{"c", expr_id(2), expr_id(3), {}}};
  extend_steps(log, std::move(more));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].rule, "c");

  // The list of hits outlives single calls, so it is emptied first; leftovers would shift the
  // indices checked below.
  expand_limit_hits().clear();
  record_expand_limit(expr_id(7), 20, 3);
  record_expand_limit(expr_id(7), 20, 3);  // same node: ignored
  record_expand_limit(expr_id(9), 30, 4);
  // A hundred more distinct nodes on top of the two kept ones reach the cap; notes past it are
  // dropped without an error.
  for (uint32_t i = 100; i < 200; ++i) record_expand_limit(expr_id(i), 2, 2);
  EXPECT_EQ(expand_limit_hits().size(), kMaxExpandLimitNotes);
  std::vector<RewriteStep> steps;
  drain_expand_limit_steps(steps);
  ASSERT_EQ(steps.size(), kMaxExpandLimitNotes);
  EXPECT_EQ(steps[0].rule, "expand_pow_limit_reached");
  EXPECT_EQ(steps[0].before, expr_id(7));
  // Index 1 holds node 9, which shows that the repeated 7 took no slot.
  EXPECT_EQ(steps[1].after, expr_id(9));
  EXPECT_TRUE(expand_limit_hits().empty());
}

}  // namespace
