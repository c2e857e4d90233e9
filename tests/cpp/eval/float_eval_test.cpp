/*
 * Checks the double evaluator that returns an optional: no value means the expression cannot be
 * evaluated, whereas infinities and NaN are ordinary results. Most tests bind x, leave y unbound
 * and compare the outcome with the same arithmetic done in C++. Conditions are evaluated to a
 * three-valued Truth, and a parallel pair of functions works from a NodeSnapshot and not the pool.
 * Values already computed are kept in an F64Memo that the caller passes in.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "../support/pool_fixture.hpp"
#include "eval/float_eval.hpp"

using namespace quorvane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class FloatEval : public qtest::PoolFixture {
 protected:
  // Only x is bound, so mentioning y is the tests' way to get an expression without a value.
  std::optional<double> at(ExprId e, double xv) { return try_eval_f64(e, {{x, xv}}, p); }
};

TEST_F(FloatEval, ValuesByKind) {
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 400);
  // Numerator and denominator are both near 10^400, beyond the largest double of about 1.8e308.
  // Converting them separately would give infinity over infinity, which is NaN, where 1.0 is
  // wanted.
  const ExprId huge_ratio = p.from_rational(mpq_class(big + 1, big));
  const ExprId huge_int = p.integer(BigInt(big));
  const ExprId neg_huge_int = p.integer(BigInt(mpz_class(-big)));
  // 10^-400 is below the smallest subnormal double, so it becomes 0.0 and still counts as a value.
  const ExprId tiny = p.from_rational(mpq_class(mpz_class(1), big));
  struct Case {
    ExprId e;
    std::optional<double> want;
  } cases[] = {
      {p.add({}), 0.0},
      {p.mul({}), 1.0},
      {p.pow(n(0), n(-1)), HUGE_VAL},  // through pow, no special case
      {huge_ratio, 1.0},               // both parts past the double range
      {huge_int, HUGE_VAL},
      {neg_huge_int, -HUGE_VAL},
      {tiny, 0.0},
      {p.rational_i32(1, 3), 1.0 / 3.0},
      {p.float_(53, 0.1), 0.1},
      {f("erf", n(1)), std::erf(1.0)},
      {f("no_such_function", n(1)), std::nullopt},
      {p.add({x, y}), std::nullopt},  // y unbound
      {p.big_o(x), std::nullopt},
      {p.forall(x, p.gt(x, n(0))), std::nullopt},
      {p.add({f("sin", x), p.mul({n(2), p.pow(x, n(3))})}), std::sin(2.0) + 2 * std::pow(2.0, 3.0)},
  };
  for (const Case& c : cases) {
    auto got = at(c.e, 2.0);
    // Checked first so that both optionals hold a value whenever *got and *c.want are compared.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << diagnostic_text(p.node(c.e));
    if (got) { EXPECT_EQ(*got, *c.want) << diagnostic_text(p.node(c.e)); }
  }
}

// The exponents -1, 2 and 3 are the quotient and products that native code and
// emitted C write for them; every other power is the C library's pow.
TEST_F(FloatEval, SmallIntegerPowersAreProductsOthersArePow) {
  // 1.3 has no exact binary form, so products and pow can round differently, and the comparison
  // can tell which of them was used.
  const double a = 1.3;
  struct Case {
    double base;
    int64_t exp;
    double want;
  } cases[] = {
      {a, 2, a * a},
      {a, 3, (a * a) * a},
      {a, -1, 1.0 / a},
      {a, 6, std::pow(a, 6.0)},
      {a, -13, std::pow(a, -13.0)},
      {a, 65, std::pow(a, 65.0)},
      {-0.0, -1, -HUGE_VAL},
      {0.0, -2, HUGE_VAL},
      {1e300, 3, HUGE_VAL},
      {kNaN, 0, 1.0},
      {-1.5, 1, -1.5},
  };
  for (const Case& c : cases) {
    auto got = at(p.pow(x, n(c.exp)), c.base);
    ASSERT_TRUE(got);
    // Comparing bits is stricter than ==, which would treat 0.0 and -0.0 as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(c.want)) << c.base << "^" << c.exp << ": " << *got;
  }
  // NaN has many bit patterns, so this result is tested apart from the table.
  EXPECT_TRUE(std::isnan(*at(p.pow(x, n(3)), kNaN)));
}

TEST_F(FloatEval, SharedNodesAreEvaluatedOnce) {
  const ExprId xx = p.mul({x, x});
  const ExprId e = p.add({xx, xx});
  F64Memo memo;
  EXPECT_EQ(*eval_f64_node(e, {{x, 3.0}}, p, memo), 18.0);
  EXPECT_EQ(memo.size(), 3u);  // x, x*x, the sum
  // A binding under a non-symbol id is never read.
  EXPECT_EQ(*try_eval_f64(e, {{x, 3.0}, {xx, 100.0}}, p), 18.0);
}

TEST_F(FloatEval, ConditionsAndPiecewise) {
  const ExprId pw = p.piecewise({{p.lt(x, n(0)), n(1)}}, n(2));
  EXPECT_EQ(*at(pw, kNaN), 2.0);  // NaN compares false
  EXPECT_EQ(*at(pw, -1.0), 1.0);
  // An undecidable first condition hides a later true one.
  const ExprId blocked = p.piecewise({{p.lt(y, n(0)), n(1)}, {p.gt(x, n(0)), n(3)}}, n(2));
  EXPECT_FALSE(at(blocked, 1.0));
  // NaN is unequal to everything, itself included, so != holds and == fails.
  EXPECT_EQ(*at(p.pred_ne(x, p.add({x, n(0)})), kNaN), 1.0);
  EXPECT_EQ(*at(p.pred_eq(x, p.add({x, n(0)})), kNaN), 0.0);
  // Operands are taken from the left until one settles the result. At x = 2, "x > 0 or y < 0" is
  // True without needing y, but the reverse order meets the undecided operand first and is
  // Undecided. An empty conjunction is True and an empty disjunction False; a wrong argument count
  // or a bare symbol is Undecided.
  struct Case {
    ExprId cond;
    Truth want;
  } cases[] = {
      {p.pred_and({p.gt(x, n(0)), p.lt(y, n(0))}), Truth::Undecided},
      {p.pred_and({p.lt(x, n(0)), p.lt(y, n(0))}), Truth::False},
      {p.pred_or({p.gt(x, n(0)), p.lt(y, n(0))}), Truth::True},
      {p.pred_or({p.lt(y, n(0)), p.gt(x, n(0))}), Truth::Undecided},
      {p.pred_not(p.le(x, n(1))), Truth::True},
      {p.pred_and({}), Truth::True},
      {p.pred_or({}), Truth::False},
      {p.predicate(PredicateKind::Lt, {x}), Truth::Undecided},
      {p.predicate(PredicateKind::Not, {}), Truth::Undecided},
      {x, Truth::Undecided},
      {p.lt(n(1), n(2)), Truth::True},  // decided exactly
  };
  for (const Case& c : cases) {
    F64Memo memo;
    EXPECT_EQ(eval_condition(c.cond, {{x, 2.0}}, p, memo), c.want) << diagnostic_text(p.node(c.cond));
  }
}

TEST_F(FloatEval, EvalExprSeparatesNonFinite) {
  // Unlike try_eval_f64, which hands back the infinity of 1/0, eval_expr turns it into an error,
  // distinct from the one for a missing binding.
  EXPECT_EQ(eval_expr(p.pow(x, n(-1)), {{x, 0.0}}, p).error(), EvalExprError::NonFinite);
  EXPECT_EQ(eval_expr(p.add({x, y}), {{x, 0.0}}, p).error(), EvalExprError::NotEvaluable);
  EXPECT_EQ(*eval_expr(p.pow(x, n(2)), {{x, 3.0}}, p), 9.0);
}

TEST_F(FloatEval, SnapshotTwins) {
  const ExprId inner = p.piecewise({{p.gt(x, n(0)), n(5)}}, n(6));
  const ExprId outer = p.piecewise({{p.gt(inner, n(0)), n(1)}}, n(2));
  const ExprId pred = p.gt(x, n(0));
  // Every node that evaluation will reach has to be entered by hand, operands included, because an
  // id that is absent yields no value.
  NodeSnapshot snap;
  for (ExprId id : {x, n(0), n(5), n(6), n(1), n(2), inner, outer, pred, p.gt(inner, n(0))})
    snap.emplace(id, p.get(id));
  F64Memo m1, m2, m3;
  // At x = 1 the inner piecewise gives 5, and 5 > 0 selects 1. The pool evaluator follows this
  // nesting while the snapshot one gives up.
  EXPECT_EQ(*try_eval_f64(outer, {{x, 1.0}}, p), 1.0);
  EXPECT_FALSE(eval_snapshot_node(outer, {{x, 1.0}}, snap, m1));  // operand twin skips Piecewise
  EXPECT_EQ(*eval_snapshot_node(inner, {{x, 1.0}}, snap, m2), 5.0);
  EXPECT_FALSE(eval_snapshot_node(pred, {{x, 1.0}}, snap, m3));  // no predicate values
  EXPECT_FALSE(eval_snapshot_node(p.add({x, y}), {{x, 1.0}}, snap, m3));  // not in the snapshot
  EXPECT_EQ(eval_snapshot_condition(x, {{x, 1.0}}, snap, m3), Truth::Undecided);
}

TEST_F(FloatEval, DeepNestingGivesNoValueInsteadOfOverflowing) {
  ExprId e = x;
  for (int i = 0; i < 100000; ++i) e = f("sin", e);
  EXPECT_FALSE(at(e, 0.5));
}

TEST_F(FloatEval, SqrtSplitAgreement) {
  const ExprId x2 = p.pow(x, n(2));
  // The result is a count or no value at all. With the other arguments unchanged, replacing x^2 by
  // x in the first one turns no value into 5.
  EXPECT_EQ(sqrt_split_agreement(x2, p.pow(x, n(4)), x2, x, p), 10u);
  EXPECT_EQ(sqrt_split_agreement(x2, x, n(1), x, p), std::nullopt);
  EXPECT_EQ(sqrt_split_agreement(x, x, n(1), x, p), 5u);
}

}  // namespace
