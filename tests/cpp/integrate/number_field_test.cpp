#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "integrate/field/fpoly.hpp"
#include "integrate/field/number_field.hpp"

using namespace quorvane;

namespace {

mpq_class q(long n, long d = 1) { return mpq_class(n, d); }

// Q[t]/(t² − 2)
NumberField sqrt2() { return *make_number_field({-2, 0, 1}); }
KElem t() { return {0, 1}; }
KPoly kp(const std::vector<KElem>& c) { return c; }

TEST(DensePolyQ, DivisionGcdAndInverseTable) {
  struct Div { QPoly a, b, quo, rem; };
  for (const auto& c : std::vector<Div>{{{-1, 0, 1}, {-1, 1}, {1, 1}, {}},
                                        {{1, 0, 0, 1}, {1, 1}, {1, -1, 1}, {}},
                                        {{1, 2}, {0, 0, 3}, {}, {1, 2}},
                                        {{}, {1, 1}, {}, {}},
                                        {{0, 0, 1}, {0, 2}, {0, q(1, 2)}, {}},
                                        {{3, 0, 5, 7}, {1, 1, 0, 0}, {2, -2, 7}, {1}}}) {
    auto [qq, rr] = fpoly_divrem_q(c.a, c.b);
    EXPECT_EQ(qq, c.quo);
    EXPECT_EQ(rr, c.rem);
  }
  EXPECT_THROW(fpoly_divrem_q({1}, {0, 0}), InternalError);  // a coded internal error, never an abort

  struct Gcd { QPoly a, b, g, s, t; };
  for (const auto& c : std::vector<Gcd>{{{}, {}, {}, {1}, {}},
                                        {{2, 4}, {}, {q(1, 2), 1}, {q(1, 4)}, {}},
                                        {{}, {0, 3}, {0, 1}, {}, {q(1, 3)}},
                                        {{0, 0, 1}, {0, 1}, {0, 1}, {}, {1}},
                                        {{1, 0, 1}, {0, 1}, {1}, {1}, {0, -1}}}) {
    auto [g, s, tt] = fpoly_ext_gcd_q(c.a, c.b);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(tt, c.t);
  }
  // The Euclidean loop asks the cancel flag at each step.
  request_cancel();
  EXPECT_THROW(fpoly_ext_gcd_q({1, 0, 1}, {0, 1}), BudgetExhausted);
  clear_cancel();
  EXPECT_EQ(fpoly_inv_mod_q({0, 1}, {1, 0, 1}), QPoly({0, -1}));
  EXPECT_FALSE(fpoly_inv_mod_q({0, 1}, {0, 0, 1}));
  EXPECT_FALSE(fpoly_inv_mod_q({}, {1, 0, 1}));
  EXPECT_EQ(fpoly_inv_mod_q({}, {5}), QPoly{});  // modulo a constant everything is 0
  EXPECT_EQ(fpoly_mul_q({1, 0, 0}, {1}), QPoly{1});
  EXPECT_EQ(fpoly_sub_q({1, 2}, {1, 2, 0}), QPoly{});
  EXPECT_EQ(fpoly_antiderivative_q({3, 0, 3}), QPoly({0, 3, 0, 1}));
}

TEST(NumberField, ElementArithmeticAndTrace) {
  const NumberField k = sqrt2();
  EXPECT_EQ(k.mul(t(), t()), KElem{2});
  EXPECT_EQ(k.add(t(), k.neg(t())), KElem{});
  EXPECT_EQ(k.from_int(0), KElem{});
  EXPECT_EQ(k.add({0, 0, 0, 1}, {}), KElem({0, 2}));  // t³ is accepted unreduced
  EXPECT_EQ(k.trace({1}), 2);
  EXPECT_EQ(k.trace({3, 5}), 6);
  EXPECT_EQ(k.mul_matrix(t()), (std::vector<std::vector<mpq_class>>{{0, 2}, {1, 0}}));
  const NumberField cubic = *make_number_field({-2, 0, 0, 1});
  EXPECT_EQ(cubic.trace(t()), 0);
  EXPECT_EQ(cubic.trace({0, 0, 1}), 0);
  EXPECT_EQ(make_number_field({-1, 0, 2})->mul(t(), t()), KElem{q(1, 2)});  // not monic
  EXPECT_FALSE(make_number_field({-1, 0, 1})->inv({-1, 1}));               // t − 1 is a zero divisor
  EXPECT_EQ(*k.inv({1, 1}), KElem({-1, 1}));                               // 1/(1 + √2) = √2 − 1
  EXPECT_FALSE(make_number_field({5}));                                   // no field of degree 0
  EXPECT_FALSE(make_number_field({}));
}

TEST(NumberField, PolynomialsOverK) {
  const NumberField k = sqrt2();
  const KPoly x_minus_t = kp({{0, -1}, {1}});
  const KPoly x2_minus_2 = kp({{-2}, {}, {1}});
  EXPECT_EQ(*k.poly_gcd(x2_minus_2, x_minus_t), x_minus_t);
  EXPECT_EQ(*k.poly_exact_div(x2_minus_2, x_minus_t), kp({{0, 1}, {1}}));
  EXPECT_FALSE(k.poly_exact_div(kp({{}, {}, {1}}), kp({{1}, {1}})));
  EXPECT_EQ(*k.poly_inv_mod(kp({{}, {1}}), kp({{1}, {}, {1}})), kp({{}, {-1}}));
  EXPECT_FALSE(k.poly_divrem(x2_minus_2, kp({{}, {}})));
  EXPECT_FALSE(k.poly_gcd({}, {}));
  auto eg = k.poly_ext_gcd({}, {});
  ASSERT_TRUE(eg);
  EXPECT_EQ(std::get<1>(*eg), kp({{1}}));
  EXPECT_EQ(*k.poly_monic({}), KPoly{});
  EXPECT_EQ(k.poly_pow({}, 0), kp({{1}}));
  EXPECT_EQ(k.poly_pow(x_minus_t, 3), k.poly_mul(x_minus_t, k.poly_mul(x_minus_t, x_minus_t)));
  EXPECT_EQ(k.poly_integrate(kp({t()})), kp({{}, t()}));
  EXPECT_EQ(k.poly_integrate(kp({{}, {2}})), kp({{}, {}, {1}}));
  EXPECT_EQ(k.poly_eval(x2_minus_2, t()), KElem{});
  EXPECT_EQ(k.poly_trace(kp({{1, 3}, t()})), QPoly({2}));
  // A leading coefficient that is a zero divisor of a reducible m.
  const NumberField split = *make_number_field({-1, 0, 1});
  EXPECT_FALSE(split.poly_divrem(kp({{1}, {1}, {1}}), kp({{1}, {-1, 1}})));
}

TEST(NumberField, GcdsAreMonicAndExactInK) {
  // ∛2 = t in Q[t]/(t³ − 2); 1/√2 = t in Q[t]/(2t² − 1), whose m is not monic.
  const NumberField cbrt2 = *make_number_field({-2, 0, 0, 1});
  const NumberField half_sqrt2 = *make_number_field({-1, 0, 2});
  const KPoly x_minus_t = kp({{0, -1}, {1}});
  struct Case {
    const NumberField* k;
    KPoly a, b, gcd;
  };
  const mpq_class big("100000000000000000000000000000000000000/7");
  const std::vector<Case> cases = {
      // (x − t)(x² + 1) and (x − t)(x + 3)
      {&cbrt2, cbrt2.poly_mul(x_minus_t, kp({{1}, {}, {1}})), cbrt2.poly_mul(x_minus_t, kp({{3}, {1}})), x_minus_t},
      // a gcd of degree two, x² − t², its coefficient reduced in K
      {&cbrt2, cbrt2.poly_mul(kp({{0, 0, -1}, {}, {1}}), kp({{1}, {1}})), kp({{0, 0, -1}, {}, {1}}),
       kp({{0, 0, -1}, {}, {1}})},
      // coprime over Q(∛2): x² + 1 and x + t
      {&cbrt2, kp({{1}, {}, {1}}), kp({{0, 1}, {1}}), kp({{1}})},
      // the same gcd from inputs scaled by a large rational and by t
      {&cbrt2, cbrt2.poly_scale(cbrt2.poly_mul(x_minus_t, kp({{1}, {}, {1}})), {big, 1}),
       cbrt2.poly_scale(cbrt2.poly_mul(x_minus_t, kp({{3}, {1}})), t()), x_minus_t},
      // the smaller degree first, and a divisor of the other
      {&cbrt2, x_minus_t, cbrt2.poly_mul(x_minus_t, x_minus_t), x_minus_t},
      // x² − 1/2 and x − t over Q(1/√2)
      {&half_sqrt2, kp({{q(-1, 2)}, {}, {1}}), x_minus_t, x_minus_t},
  };
  for (const Case& c : cases) {
    auto g = c.k->poly_gcd(c.a, c.b);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, c.gcd);
    auto h = c.k->poly_gcd(c.b, c.a);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, c.gcd);
  }
  // A divisor whose leading coefficient t − 1 is a zero divisor of t² − 1:
  // not decidable in this ring, and said so, not answered.
  const NumberField split = *make_number_field({-1, 0, 1});
  auto g = split.poly_gcd(kp({{1}, {}, {1}}), kp({{1}, {-1, 1}}));
  ASSERT_FALSE(g);
  EXPECT_FALSE(g.error().budget);
}

TEST(NumberField, ExtendedGcdCofactors) {
  const NumberField k = *make_number_field({-2, 0, 0, 1});
  const KPoly a = k.poly_mul(kp({{0, -1}, {1}}), kp({{1}, {}, {1}}));
  const KPoly b = k.poly_scale(k.poly_mul(kp({{0, -1}, {1}}), kp({{3}, {1}})), {5, 0, 2});
  auto egs = k.poly_ext_gcd(a, b);
  ASSERT_TRUE(egs);
  const auto& [g, s, u] = *egs;
  EXPECT_EQ(g, kp({{0, -1}, {1}}));
  EXPECT_EQ(k.poly_add(k.poly_mul(s, a), k.poly_mul(u, b)), g);
  EXPECT_LT(kpoly_degree(s), kpoly_degree(b) - kpoly_degree(g));
  EXPECT_LT(kpoly_degree(u), kpoly_degree(a) - kpoly_degree(g));
}

TEST(NumberField, StopsAreReportedAsTheBudgetError) {
  const NumberField k = sqrt2();
  const KPoly a = kp({{-2}, {}, {1}}), b = kp({{0, -1}, {1}});
  request_cancel();
  auto g = k.poly_gcd(a, b);
  auto plain = k.poly_gcd(a, {});  // no division: answers even when cancelled
  clear_cancel();
  ASSERT_FALSE(g);
  ASSERT_TRUE(g.error().budget);
  EXPECT_EQ(g.error().budget->code(), "E-BUDGET-003");
  EXPECT_EQ(*plain, a);
  push_budget(Budget{.max_steps = 1});
  auto h = k.poly_gcd(kp({{1}, {}, {}, {}, {1}}), kp({{1}, {1}, {1}}));
  pop_budget();
  ASSERT_FALSE(h);
  ASSERT_TRUE(h.error().budget);
  EXPECT_EQ(h.error().budget->code(), "E-BUDGET-002");
}

}  // namespace
