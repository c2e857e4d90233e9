/*
 * Pins exact results for Gosper summation over the rationals: the normal form of a term ratio, the
 * shifts at which its two sides share a factor, the certificate or its absence, and the ratio
 * t(k+1)/t(k) read from an expression. The expected values are compared by equality, so they fix
 * the scaling and order of the answers as well as their mathematical meaning.
 */
#include <gtest/gtest.h>

#include "sum/gosper.hpp"
#include "sum/product_definite.hpp"
#include "sum/term_ratio.hpp"

using namespace quorvane;

namespace {

// Coefficients run from the constant term up: P({52, -14, 1}) is k^2 - 14k + 52, that is (k-7)^2 +
// 3.
QPoly P(std::initializer_list<int> c) {
  QPoly p;
  for (int v : c) p.emplace_back(v);
  return qpoly_trimmed(std::move(p));
}

// ∏_{j=lo}^{hi} (k + j).
QPoly rising(int lo, int hi) {
  QPoly p{mpq_class(1)};
  for (int j = lo; j <= hi; ++j) p = qpoly_mul(p, P({j, 1}));
  return p;
}

TEST(Gosper, NormalFormSplitsEveryShiftedCommonFactor) {
  struct Case {
    QPoly a, b, A, B, C;
  };
  // Each row satisfies a/b = (A/B)·C(k+1)/C(k). In the last one C(k+1)/C(k) telescopes to
  // (k+40)/(k+1), which times k/(k+41) gives back a/b.
  const Case cases[] = {
      {P({2}), P({1}), P({2}), P({1}), P({1})},            // 2^k
      {P({1, 1}), P({0, 1}), P({1}), P({1}), P({0, 1})},  // k
      {P({1}), P({1, 1}), P({1}), P({1, 1}), P({1})},     // 1/k!
      // 1/(k(k+40)): the factor k+40 of a meets k+1 of b at the shift 39.
      {qpoly_mul(P({0, 1}), P({40, 1})), qpoly_mul(P({1, 1}), P({41, 1})), P({0, 1}), P({41, 1}), rising(1, 39)},
  };
  for (const Case& c : cases) {
    auto nf = gosper_normal_form(c.a, c.b);
    ASSERT_TRUE(nf);
    EXPECT_EQ(nf->A, c.A);
    EXPECT_EQ(nf->B, c.B);
    EXPECT_EQ(nf->C, c.C);
  }
}

TEST(Gosper, DispersionSetIsExact) {
  // a = (k+40)(k^2+3), b = (k+1)((k-7)^2+3): shifts 39 and 7; b·(k+7)^2+3 would be the shift -7.
  const QPoly a = qpoly_mul(P({40, 1}), P({3, 0, 1}));
  const QPoly b = qpoly_mul(P({1, 1}), P({52, -14, 1}));
  // Vectors are compared, so the shifts must come back ascending and without repeats.
  const std::vector<mpz_class> want{7, 39};
  EXPECT_EQ(gosper_dispersion_set(a, b), want);
}

TEST(Gosper, CertificatesAndTheirAbsence) {
  // r = (k+1)/k (t = k): R = (k−1)/2.
  auto R = gosper_certificate(qfrac_reduce(P({1, 1}), P({0, 1})));
  ASSERT_TRUE(R && *R);
  // With T = R·t = k(k-1)/2, T(k+1) - T(k) = k, the term itself.
  EXPECT_EQ(**R, qfrac_reduce({mpq_class(-1, 2), mpq_class(1, 2)}, {mpq_class(1)}));
  // r = 1/(k+1) (t = 1/k!) and r = k/(k+1) (t = 1/k): no certificate.
  for (const QFrac& r : {qfrac_reduce(P({1}), P({1, 1})), qfrac_reduce(P({0, 1}), P({1, 1}))}) {
    auto none = gosper_certificate(r);
    // The outer result says the search ran; the inner one is empty because no certificate exists.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  auto zero = gosper_certificate(QFrac::zero());
  ASSERT_TRUE(zero && *zero);
  EXPECT_TRUE((*zero)->is_zero());
}

TEST(TermRatio, ReadsTheShapesOfTheTerm) {
  ExprPool pool;
  const ExprId k = pool.symbol("k", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId one = pool.integer_i32(1), two = pool.integer_i32(2), three = pool.integer_i32(3);
  const ExprId kp1 = pool.add({k, one});
  auto ratio = [&](ExprId t) { return hypergeometric_term_ratio(pool, t, k); };
  EXPECT_EQ(*ratio(k), qfrac_reduce(P({1, 1}), P({0, 1})));
  // Whatever does not depend on k has ratio 1, and the zero term is included although 0/0 has no
  // value.
  for (ExprId c : {pool.integer_i32(5), x, pool.float_(53, 0.25), pool.integer_i32(0)}) EXPECT_EQ(*ratio(c), QFrac::one());
  // 2^k·Γ(k+1) → 2(k+1); 1/Γ(k+1) → 1/(k+1); Γ(5) → 1.
  const ExprId gk1 = pool.func("gamma", {kp1});
  EXPECT_EQ(*ratio(pool.mul({pool.pow(two, k), gk1})), QFrac::polynomial(P({2, 2})));
  EXPECT_EQ(*ratio(pool.pow(gk1, pool.integer_i32(-1))), qfrac_reduce(P({1}), P({1, 1})));
  EXPECT_EQ(*ratio(pool.func("gamma", {pool.integer_i32(5)})), QFrac::one());
  // Γ(2k+3) → (2k+3)(2k+4); 3^(2k−1) → 9; k^(−2) → k²/(k+1)².
  const ExprId two_k = pool.mul({two, k});
  // Slope 2 moves the gamma argument by two per step, hence two factors: (2k+3)(2k+4) = 4k^2 + 14k
  // + 12.
  EXPECT_EQ(*ratio(pool.func("gamma", {pool.add({two_k, three})})), QFrac::polynomial(P({12, 14, 4})));
  EXPECT_EQ(*ratio(pool.pow(three, pool.add({two_k, pool.integer_i32(-1)}))), QFrac::constant(9));
  EXPECT_EQ(*ratio(pool.pow(k, pool.integer_i32(-2))), qfrac_reduce(P({0, 0, 1}), P({1, 2, 1})));
  auto refused = ratio(pool.func("gamma", {pool.mul({pool.integer_i32(-1), k})}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "sum: not hypergeometric: gamma linear argument with negative slope not supported");
}

TEST(Products, StripUnitFactors) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId one = pool.integer_i32(1);
  // 1^x counts as a unit even though its exponent is symbolic.
  const ExprId unit = pool.pow(one, x);
  EXPECT_EQ(strip_unit_factors(pool, pool.mul({unit, y, one})), y);
  EXPECT_EQ(strip_unit_factors(pool, unit), one);
  // Only factors of a product are stripped; the same 1^x as a summand stays.
  const ExprId sum = pool.add({unit, y});
  EXPECT_EQ(strip_unit_factors(pool, sum), sum);
}

}  // namespace
