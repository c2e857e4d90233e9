/*
 * Checks that evaluating symbolic expressions over balls gives enclosures of the true values, and
 * that predicates over balls come out true, false or undecided. A test binds symbols to balls in
 * an environment, evaluates expressions from the pool against it, and compares the midpoint,
 * radius or both ends with values worked out exactly or with MPFR. Steps inside a test share one
 * environment, so a later bind of a symbol changes what the lines after it see. An empty result
 * means the expression has no ball value under the current bindings.
 */
#include <gtest/gtest.h>

#include <random>

#include "../support/pool_fixture.hpp"
#include "eval/interval_eval.hpp"

using namespace quorvane;

namespace {

class IntervalEval : public qtest::PoolFixture {
 protected:
  IntervalEnv env{128};
  uint8_t pred(ExprId e) { return interval_eval_predicate(env, e, p); }
  // Compares both ends with the exact rational, so v itself is not rounded; a value lying on an
  // end counts as enclosed.
  bool encloses(const ArbBall& b, const mpq_class& v) {
    return mpfr_cmp_q(b.lo().get(), v.get_mpq_t()) <= 0 && mpfr_cmp_q(b.hi().get(), v.get_mpq_t()) >= 0;
  }
};

TEST_F(IntervalEval, ManyBindingsAndRebindingKeepTheLastBall) {
  // Past a handful of symbols the bindings are indexed; either way the last binding wins.
  std::vector<ExprId> terms;
  for (int i = 0; i < 20; ++i) {
    const ExprId s = p.symbol("s" + std::to_string(i), Domain::Real);
    env.bind(s, ArbBall::exact(128, 100.0));
    // Replaces the ball at 100; if the earlier one survived for any symbol, the sum below would be
    // off.
    env.bind(s, ArbBall::exact(128, double(i)));
    terms.push_back(s);
    auto sum = interval_eval(env, p.add(terms), p);
    ASSERT_TRUE(sum);
    // The sum of 0 to i, for example 0 + 1 + 2 + 3 = 6 = 3 * 4 / 2. Small integers are exact in a
    // double, so plain equality is enough.
    EXPECT_EQ(sum->mid_f64(), i * (i + 1) / 2.0);
  }
  EXPECT_FALSE(interval_eval(env, p.symbol("unbound", Domain::Real), p));
}

TEST_F(IntervalEval, NodesAndLiterals) {
  env.bind(x, ArbBall::make(128, 2, 0.5));
  auto s = interval_eval(env, p.add({x, n(1)}), p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mid_f64(), 3.0);
  EXPECT_GT(mpfr_cmp_d(s->rad.get(), 0.5), 0);  // plus the rounding terms of the fold
  // Radii are bounds with a 64-bit significand: the fold adds at most one of their units.
  Mpfr bound(128);
  mpfr_set_d(bound.get(), 0.5, MPFR_RNDN);
  // For values from 0.5 up to 1 a 64-bit significand has a unit of 2^-64, so the slack of 2^-62
  // leaves room for four units above 0.5.
  mpfr_add(bound.get(), bound.get(), Mpfr([] { Mpfr t(128); mpfr_set_ui_2exp(t.get(), 1, -62, MPFR_RNDN); return t; }()).get(), MPFR_RNDN);
  EXPECT_LT(mpfr_cmp(s->rad.get(), bound.get()), 0);
  // y has no ball yet, and neither the zero factor in 0 * y nor the exponent in y^0 hides that:
  // both still yield nothing. The last entry is sin without an argument.
  for (ExprId e : {y, p.add({y, x}), p.mul({n(0), y}), p.pow(y, n(0)), f("sin", y), p.func("sin", {})})
    EXPECT_FALSE(interval_eval(env, e, p));
  EXPECT_TRUE(interval_eval(env, f("erf", x), p));
  EXPECT_FALSE(interval_eval(env, f("EllipticK", x), p));  // no ball value
  EXPECT_FALSE(interval_eval(env, f("nosuch", x), p));
  EXPECT_FALSE(interval_eval(env, p.big_o(x), p));
  // The exponent 2^64 is one past the unsigned 64-bit range; the power is refused although x is
  // bound.
  EXPECT_FALSE(interval_eval(env, p.pow(x, p.integer(BigInt(mpz_class(1) << 64))), p));

  // 0.1 is the exact ball of the double; a 200-bit float literal and a huge
  // integer keep their exact values inside the ball.
  auto tenth = interval_eval(env, p.float_(53, 0.1), p);
  EXPECT_TRUE(tenth->is_exact());
  EXPECT_EQ(tenth->mid_f64(), 0.1);
  Mpfr third(200);
  mpfr_set_q(third.get(), mpq_class(1, 3).get_mpq_t(), MPFR_RNDN);
  ExprId lit = p.intern(node::Float{BigFloat(third, 200)});
  mpq_class third_exact;
  // The literal is 1/3 rounded to 200 bits, not 1/3 itself, so the value to enclose is read back
  // from it exactly.
  mpfr_get_q(third_exact.get_mpq_t(), third.get());
  auto tb = interval_eval(env, lit, p);
  EXPECT_EQ(tb->mid_f64(), 1.0 / 3);
  EXPECT_TRUE(encloses(*tb, third_exact));
  // 2^200 + 1 needs 201 bits. The 128-bit midpoint rounds to 2^200, and the radius has to cover
  // the lost 1.
  mpz_class big = (mpz_class(1) << 200) + 1;
  auto bb = interval_eval(env, p.integer(BigInt(big)), p);
  EXPECT_EQ(mpfr_cmp_z(bb->mid.get(), mpz_class(mpz_class(1) << 200).get_mpz_t()), 0);
  EXPECT_TRUE(encloses(*bb, mpq_class(big)));
  // Neither 1/3 nor 5 fits a one-bit significand, so the enclosure has to come from the radius.
  IntervalEnv tiny(1);
  EXPECT_TRUE(encloses(*interval_eval(tiny, p.rational_i32(1, 3), p), mpq_class(1, 3)));
  EXPECT_TRUE(encloses(*interval_eval(tiny, n(5), p), mpq_class(5)));

  // x covers [-2, 0], so its square must reach both 0 and 4.
  env.bind(x, ArbBall::make(128, -1, 1));
  auto sq = interval_eval(env, p.pow(x, n(2)), p);
  EXPECT_TRUE(encloses(*sq, 0) && encloses(*sq, 4));
  // An exponent bound to the exact ball 2 instead of a literal: x covers [2.5, 3.5], whose ends
  // square to 25/4 and 49/4.
  env.bind(y, ArbBall::make(128, 2, 0));
  env.bind(x, ArbBall::make(128, 3, 0.5));
  auto xy = interval_eval(env, p.pow(x, y), p);
  EXPECT_TRUE(encloses(*xy, mpq_class(25, 4)) && encloses(*xy, mpq_class(49, 4)));
}

TEST_F(IntervalEval, PiecewiseAndPredicates) {
  ExprId pw = p.piecewise({{p.lt(x, n(0)), x}}, n(1));
  // x covers [-3, -1], wholly below 0, so the first branch is taken.
  env.bind(x, ArbBall::make(128, -2, 1));
  EXPECT_EQ(interval_eval(env, pw, p)->mid_f64(), -2.0);
  // x covers [-1.5, 0.5]: the condition is undecided, so there is no value rather than a guess at
  // a branch.
  env.bind(x, ArbBall::make(128, -0.5, 1));
  EXPECT_FALSE(interval_eval(env, pw, p));
  env.bind(x, ArbBall::make(128, 3, 10));
  // On [-7, 13] both comparisons are undecided. The conjunction stays undecided too, although no
  // number satisfies both, because the two parts are not combined.
  EXPECT_EQ(pred(p.pred_and({p.lt(x, n(0)), p.gt(x, n(5))})), kPredUndecided);
  env.bind(x, ArbBall::make(128, 3, 1));
  EXPECT_EQ(pred(p.pred_and({p.gt(x, n(5)), p.lt(x, n(0))})), kPredFalse);
  EXPECT_EQ(pred(p.pred_or({p.gt(x, n(1)), p.lt(y, n(0))})), kPredTrue);  // y unbound, never read
  EXPECT_EQ(pred(p.pred_not(p.ge(x, n(2)))), kPredFalse);
  // x covers [2, 4]: the upper end 4 still satisfies x <= 4, while 3 lies inside the ball and
  // leaves x <= 3 open.
  EXPECT_EQ(pred(p.le(x, n(4))), kPredTrue);
  EXPECT_EQ(pred(p.le(x, n(3))), kPredUndecided);
  EXPECT_EQ(pred(x), kPredUndecided);
  env.bind(x, ArbBall::make(128, 1, 0));
  EXPECT_EQ(pred(p.pred_eq(x, x)), kPredTrue);
  EXPECT_EQ(interval_eval(env, p.pred_eq(x, n(1)), p)->mid_f64(), 1.0);
  // Equality is judged from the balls, not from both sides being the same expression, so even a
  // radius of 1e-30 turns the answer from true to undecided.
  env.bind(x, ArbBall::make(128, 1, 1e-30));
  EXPECT_EQ(pred(p.pred_eq(x, x)), kPredUndecided);
  EXPECT_EQ(pred(p.pred_ne(x, x)), kPredUndecided);
  EXPECT_EQ(pred(p.pred_ne(x, n(2))), kPredTrue);
  EXPECT_EQ(interval_eval(env, p.pred_eq(x, n(2)), p)->mid_f64(), 0.0);
}

// Random expressions over x, evaluated at points of x's ball with MPFR at
// high precision, must land inside the enclosure at every precision.
TEST_F(IntervalEval, EnclosesPointValuesAtEveryPrecision) {
  ExprId third = p.rational_i32(1, 3);
  // eval_point recognises a shape by its position here, so reordering or adding an entry means
  // changing its branches as well.
  const ExprId exprs[] = {
      p.add({p.mul({third, x, x}), f("sin", x), p.pow(x, n(-3))}),
      f("exp", p.mul({f("cos", x), f("atan", x)})),
      p.mul({f("sqrt", p.add({x, n(3)})), f("log", p.add({x, n(4)}))}),
      p.pow(p.add({f("tanh", x), n(2)}), p.rational_i32(3, 2)),
      p.add({f("cosh", x), f("asinh", p.mul({n(-7), x})), f("abs", x)}),
  };
  auto eval_point = [&](ExprId e, const Mpfr& v, Mpfr& out) {
    // Direct MPFR evaluation of the five shapes above.
    mpfr_prec_t w = 400;
    Mpfr a(w), b(w), c(w);
    if (e == exprs[0]) {
      mpfr_mul(a.get(), v.get(), v.get(), MPFR_RNDN);
      mpfr_div_ui(a.get(), a.get(), 3, MPFR_RNDN);
      mpfr_sin(b.get(), v.get(), MPFR_RNDN);
      mpfr_pow_si(c.get(), v.get(), -3, MPFR_RNDN);
      mpfr_add(out.get(), a.get(), b.get(), MPFR_RNDN);
      mpfr_add(out.get(), out.get(), c.get(), MPFR_RNDN);
    } else if (e == exprs[1]) {
      mpfr_cos(a.get(), v.get(), MPFR_RNDN);
      mpfr_atan(b.get(), v.get(), MPFR_RNDN);
      mpfr_mul(a.get(), a.get(), b.get(), MPFR_RNDN);
      mpfr_exp(out.get(), a.get(), MPFR_RNDN);
    } else if (e == exprs[2]) {
      mpfr_add_ui(a.get(), v.get(), 3, MPFR_RNDN);
      mpfr_sqrt(a.get(), a.get(), MPFR_RNDN);
      mpfr_add_ui(b.get(), v.get(), 4, MPFR_RNDN);
      mpfr_log(b.get(), b.get(), MPFR_RNDN);
      mpfr_mul(out.get(), a.get(), b.get(), MPFR_RNDN);
    } else if (e == exprs[3]) {
      mpfr_tanh(a.get(), v.get(), MPFR_RNDN);
      mpfr_add_ui(a.get(), a.get(), 2, MPFR_RNDN);
      mpfr_set_d(b.get(), 1.5, MPFR_RNDN);
      mpfr_pow(out.get(), a.get(), b.get(), MPFR_RNDN);
    } else {
      mpfr_cosh(a.get(), v.get(), MPFR_RNDN);
      mpfr_mul_si(b.get(), v.get(), -7, MPFR_RNDN);
      mpfr_asinh(b.get(), b.get(), MPFR_RNDN);
      mpfr_abs(c.get(), v.get(), MPFR_RNDN);
      mpfr_add(out.get(), a.get(), b.get(), MPFR_RNDN);
      mpfr_add(out.get(), out.get(), c.get(), MPFR_RNDN);
    }
  };
  std::mt19937_64 rng(3);
  // A midpoint of at least 0.6 with a radius of at most 0.3 keeps x away from the pole of x^-3 at
  // 0, before rounding to the tested precision.
  std::uniform_real_distribution<double> mid(0.6, 2.5), rad(0.0, 0.3);
  int checked = 0;
  for (uint32_t prec : {1u, 2u, 5u, 24u, 53u, 128u}) {
    for (int trial = 0; trial < 40; ++trial) {
      IntervalEnv e(prec);
      ArbBall xb = ArbBall::make(prec, mid(rng), trial % 4 == 0 ? 0.0 : rad(rng));
      e.bind(x, xb);
      for (ExprId ex : exprs) {
        auto out = interval_eval(e, ex, p);
        if (!out) continue;  // coarse balls may reach outside a domain
        // Walks five evenly spaced points, mid - rad + rad * 2k / 4: k = 0 is the lower end, k = 2
        // the midpoint and k = 4 the upper end.
        for (int k = 0; k <= 4; ++k) {
          Mpfr v(400), t(400), r(400);
          mpfr_sub(v.get(), xb.mid.get(), xb.rad.get(), MPFR_RNDN);
          mpfr_mul_ui(t.get(), xb.rad.get(), 2 * k, MPFR_RNDN);
          mpfr_div_ui(t.get(), t.get(), 4, MPFR_RNDN);
          mpfr_add(v.get(), v.get(), t.get(), MPFR_RNDN);
          eval_point(ex, v, r);
          ASSERT_TRUE(mpfr_lessequal_p(out->lo().get(), r.get()) && mpfr_greaterequal_p(out->hi().get(), r.get()))
              << "prec " << prec << " expr " << (&ex - exprs);
          ++checked;
        }
      }
    }
  }
  // Without skips there are 6 * 40 * 5 * 5 = 6000 checks; the floor keeps the test from passing
  // when most evaluations return nothing.
  EXPECT_GT(checked, 1500);
}

}  // namespace
