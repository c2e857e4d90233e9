/*
 * Checks the limit strategies one by one and through `limit_core`, which takes the same problem
 * and context. The outcomes are kept apart: a value, a decline when a strategy does not apply, a
 * side without real values, and a failure carrying an error kind. Many cases therefore assert that
 * a strategy declines, since a plausible but wrong value would be worse than none. The closing
 * test turns to the growth engine and compares one long-lived instance with new ones.
 */
#include <gtest/gtest.h>

#include "calculus/gruntz.hpp"
#include "calculus/limit_algebraic.hpp"
#include "calculus/limit_core.hpp"
#include "calculus/limit_leading.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"

using namespace quorvane;

namespace {

// GoogleTest builds a new fixture for each test, so expressions and pool contents do not carry
// over. `pool` must stay the first member: the initializers of `x` and `ctx` use it, and members
// are initialized in declaration order.
struct LimitCoreTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  LimitContext ctx{pool, UINT64_MAX};
  ExprId num(int v) { return pool.integer_i32(v); }
  ExprId inv(ExprId e) { return pool.pow(e, num(-1)); }
  LimitProblem at(ExprId e, ExprId point, LimitDirection d = LimitDirection::TwoSided) { return {e, x, point, d, 0}; }
  // Anything but a value prints as "-", so a decline or failure shows up as a text mismatch and
  // `value` is not read without being set.
  std::string text(const LimitOutcome& o) { return o.is_value() ? plain_text(pool, o.value) : "-"; }
};

TEST_F(LimitCoreTest, DepthPastTheLimitIsRefused) {
  LimitProblem p = at(x, num(1));
  // The limit of x at 1 is trivial, so only the depth, one past the maximum, can cause the
  // failure.
  p.depth = kLimitCoreMaxDepth + 1;
  const LimitOutcome o = limit_core(p, ctx);
  ASSERT_EQ(o.kind, LimitOutcome::Kind::Failed);
  EXPECT_EQ(o.error.kind, LimitError::Kind::DepthExceeded);
}

TEST_F(LimitCoreTest, LogAtZeroIsAPoleUnlessFromAbove) {
  const ExprId f = pool.func("log", {x});
  EXPECT_TRUE(is_neg_infinity(pool, limit_core(at(f, num(0), LimitDirection::Plus), ctx).value));
  // Log has no real values below 0, so approaching from the left or from both sides is an error,
  // while the right side gives -infinity.
  for (LimitDirection d : {LimitDirection::Minus, LimitDirection::TwoSided})
    EXPECT_EQ(limit_core(at(f, num(0), d), ctx).error.kind, LimitError::Kind::TwoSidedPole);
}

TEST_F(LimitCoreTest, DirectSubstitutionNeedsContinuity) {
  // 0/0, 0*inf, a jump, and 0^0 hidden behind log 0 all decline.
  const ExprId sinx = pool.func("sin", {x});
  // x^(1/log x) equals e for every positive x other than 1, although base and exponent both tend
  // to 0 at 0. Substituting part by part would meet 0^0 and lose that e.
  const ExprId logx = pool.func("log", {x});
  for (ExprId f : {pool.mul({sinx, inv(x)}), pool.mul({x, inv(x)}), pool.func("floor", {x}),
                   pool.pow(x, inv(logx)), pool.pow(x, x)})
    EXPECT_EQ(direct_substitution_limit(at(f, num(0)), ctx).kind, LimitOutcome::Kind::Declined) << plain_text(pool, f);
  EXPECT_EQ(text(direct_substitution_limit(at(pool.func("sqrt", {x}), num(0)), ctx)), "0");
  EXPECT_EQ(text(direct_substitution_limit(at(pool.add({x, pool.mul({x, x})}), num(2)), ctx)), "6");
}

TEST_F(LimitCoreTest, PowerFormsTakeTheExponentialForm) {
  const ExprId base = pool.add({num(1), inv(x)});
  // (1 + 1/x)^x is 1^infinity; rewritten as exp(x * log(1 + 1/x)), its exponent tends to 1, and
  // the answer stays symbolic as exp(1).
  EXPECT_EQ(text(power_limit(at(pool.pow(base, x), pool.pos_infinity()), ctx)), "exp(1)");
  // 0^0 with a base not positive on its face, and a determinate form, decline.
  EXPECT_EQ(power_limit(at(pool.pow(x, x), num(0), LimitDirection::Plus), ctx).kind, LimitOutcome::Kind::Declined);
  EXPECT_EQ(power_limit(at(pool.pow(x, num(2)), num(3)), ctx).kind, LimitOutcome::Kind::Declined);
}

TEST_F(LimitCoreTest, XLogXAndLhopital) {
  const ExprId xlogx = pool.mul({pool.func("log", {x}), x});
  EXPECT_EQ(text(limit_x_log_x(at(xlogx, num(0), LimitDirection::Plus), ctx)), "0");
  // From the left log x is not real, so the rule for x * log x must not answer 0 there.
  EXPECT_EQ(limit_x_log_x(at(xlogx, num(0), LimitDirection::Minus), ctx).kind, LimitOutcome::Kind::Declined);
  const ExprId q = pool.mul({pool.func("sin", {x}), inv(x)});
  // Numerator and denominator both vanish at 0; their derivatives give cos x / 1, which tends to
  // 1.
  EXPECT_EQ(text(lhopital_limit(at(q, num(0), LimitDirection::Plus), ctx)), "1");
  // Not 0/0: L'Hôpital says nothing.
  EXPECT_EQ(lhopital_limit(at(pool.mul({pool.func("cos", {x}), inv(x)}), num(0), LimitDirection::Plus), ctx).kind,
            LimitOutcome::Kind::Declined);
}

TEST_F(LimitCoreTest, LeadingTermsDecidePolesBySide) {
  EXPECT_TRUE(is_pos_infinity(pool, taylor_limit(at(inv(x), num(0), LimitDirection::Plus), ctx).value));
  EXPECT_TRUE(is_neg_infinity(pool, taylor_limit(at(inv(x), num(0), LimitDirection::Minus), ctx).value));
  // An odd pole changes sign across 0, so the two one-sided answers above cannot be joined. In the
  // next case -x^-2 has an even pole: both sides go to -infinity and the two-sided limit exists.
  EXPECT_EQ(limit_core(at(inv(x), num(0)), ctx).error.kind, LimitError::Kind::TwoSidedPole);
  EXPECT_TRUE(is_neg_infinity(pool, limit_core(at(pool.mul({num(-1), pool.pow(x, num(-2))}), num(0)), ctx).value));
  // A pole whose coefficient has no known sign declines instead of guessing +1.
  const ExprId a = pool.symbol("a", Domain::Real);
  EXPECT_EQ(taylor_limit(at(pool.mul({a, inv(x)}), num(0), LimitDirection::Plus), ctx).kind,
            LimitOutcome::Kind::Declined);
  // sqrt of a negative quantity: no real values on that side.
  EXPECT_EQ(taylor_limit(at(pool.func("sqrt", {x}), num(0), LimitDirection::Minus), ctx).kind,
            LimitOutcome::Kind::NotReal);
}

TEST_F(LimitCoreTest, RadicalsAtMinusInfinity) {
  // sqrt(x^2 + x) + x -> -1/2 as x -> -inf.
  const ExprId f = pool.add({pool.func("sqrt", {pool.add({pool.mul({x, x}), x})}), x});
  // For negative x, sqrt(x^2 + x) is -x * sqrt(1 + 1/x), about -x - 1/2, and adding x leaves -1/2.
  // Taking sqrt(x^2) as x instead of -x would give -infinity.
  EXPECT_EQ(text(radical_limit_at_infinity(at(f, neg_infinity(pool)), ctx)), "-1/2");
}

TEST_F(LimitCoreTest, TidyKeepsOneToTheInfinityAndFoldsNumbers) {
  const ExprId one_inf = pool.pow(num(1), pool.pos_infinity());
  // 1^infinity is indeterminate, so folding it to 1 would hide an unresolved form; the very same
  // node must come back.
  EXPECT_EQ(tidy_limit_value(one_inf, pool), one_inf);
  // Numeric powers do fold: (1/2)^-3 = 2^3 = 8.
  EXPECT_EQ(plain_text(pool, tidy_limit_value(pool.pow(pool.rational_i32(1, 2), num(-3)), pool)), "8");
  EXPECT_EQ(plain_text(pool, tidy_limit_value(pool.func("exp", {pool.func("log", {num(3)})}), pool)), "3");
}

}  // namespace

// One growth engine keeps its memos (limits, simplified and normal forms)
// across the limits it is asked; every answer must be the one a fresh engine
// gives, whatever was asked before.
TEST(GruntzMemo, WarmEngineAgreesWithFreshOnes) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Positive);
  const auto num = [&](int v) { return pool.integer_i32(v); };
  const auto inv = [&](ExprId e) { return pool.pow(e, num(-1)); };
  const ExprId et = pool.func("exp", {t}), emt = pool.func("exp", {pool.mul({num(-1), t})});
  const ExprId sum = pool.add({et, num(1)});
  // `sum` and `quot` recur in several of the questions below, so what the warm engine remembers
  // from one can be used in another.
  const ExprId quot = pool.mul({et, inv(sum)});
  // The sixth entry shows why reuse matters: quot - 1 is -1/(exp(t) + 1), which shrinks faster
  // than t grows, so the product tends to 0 although quot alone tends to 1.
  const std::vector<ExprId> asked = {
      quot,                                                   // 1
      pool.mul({sum, inv(et)}),                               // 1, the same sum inverted
      pool.add({quot, pool.mul({num(-1), et, inv(sum)})}),    // 0 once put over one denominator
      pool.mul({t, pool.add({pool.func("exp", {inv(t)}), num(-1)})}),  // 1
      pool.mul({pool.pow(t, num(3)), emt}),                   // 0
      pool.mul({t, pool.add({quot, num(-1)})}),               // 0, through the same quotient
      pool.add({et, pool.mul({num(-1), pool.pow(t, num(50))})}),  // +infinity
      pool.mul({quot, pool.func("log", {t})}),                // +infinity
  };
  // Only a finite limit has its expression printed; the infinities are told apart by kind.
  const auto show = [&](const LimitValue& v) {
    return v.kind == LimitValue::Kind::Finite ? plain_text(pool, v.value) : v.kind == LimitValue::Kind::PosInf ? "+inf" : "-inf";
  };
  Gruntz warm(pool, t, UINT64_MAX);
  // In the first round the memos hold only what earlier questions left; in the second, every
  // question has been asked before. Both must match an engine built for that one question.
  for (int round = 0; round < 2; ++round)
    for (ExprId e : asked) {
      Gruntz fresh(pool, t, UINT64_MAX);
      EXPECT_EQ(show(warm.limit_at_infinity(e)), show(fresh.limit_at_infinity(e))) << plain_text(pool, e);
    }
}
