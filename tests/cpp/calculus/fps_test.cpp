/*
 * Exercises power series with exact rational coefficients: arithmetic on `Fps` values, conversion
 * from and to pool expressions, then Taylor coefficients and truncated series. Asking for
 * coefficient n fills a memo from index 0 up to n, and `memo_size` shows how much was computed.
 * Builders that can refuse return a result whose error is inspected, while trouble met later,
 * inside `coeff`, arrives as an exception.
 */
#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "calculus/fps.hpp"
#include "calculus/fps_expr.hpp"
#include "calculus/series.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"

using namespace quorvane;

namespace {

// GMP neither reduces this fraction nor compares unreduced ones reliably, so pass lowest terms and
// a positive denominator: q(1, 2), not q(2, 4).
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }

TEST(Fps, MemoFillsInOrderAndIsReused) {
  Fps e = fps_exp_series();
  EXPECT_EQ(e.memo_size(), 0u);
  EXPECT_EQ(e.coeff(10), mpq_class(1, 3628800));
  // Indices 0 to 10 make 11 entries; the later request for index 3 is answered from them and adds
  // none.
  EXPECT_EQ(e.memo_size(), 11u);
  EXPECT_EQ(e.coeff(3), q(1, 6));
  EXPECT_EQ(e.memo_size(), 11u);
  EXPECT_TRUE(e.coeffs_range(5, 5).empty());
}

TEST(Fps, OperandsShareTheirMemos) {
  Fps s = fps_sin_series();
  Fps sq = fps_mul(s, s);
  // sin x = x - x^3/6 + ..., so the x^4 term of the square is 2 * 1 * (-1/6) = -1/3.
  EXPECT_EQ(sq.coeff(4), q(-1, 3));
  EXPECT_GE(s.memo_size(), 5u);
}

TEST(Fps, ConstructionChecksOnlyWhatThePreconditionNeeds) {
  Fps x2 = Fps::from_rational_coeffs({q(0), q(0), q(1)});
  auto r = fps_revert(x2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "operation requires f(0) != 0");
  // The refusal needed coefficients 0 and 1 only; the 1 at index 2 was not computed.
  EXPECT_EQ(x2.memo_size(), 2u);
  auto c = fps_compose(fps_exp_series(), fps_constant(q(1)));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(), "operation requires f(0) = 0");
  auto d = fps_from_rational({q(1)}, {});
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().kind, FpsErrorKind::DenominatorVanishes);
}

TEST(Fps, RevertAndComposeAreInverse) {
  Fps s = fps_sin_series();
  Fps r = *fps_revert(s);
  EXPECT_EQ(r.coeff(5), q(3, 40));
  Fps back = *fps_compose(s, r);
  // Composing a series with its inverse gives x itself, hence 1 at index 1 and 0 elsewhere.
  for (unsigned i = 0; i < 60; ++i) EXPECT_EQ(back.coeff(i), q(i == 1 ? 1 : 0)) << i;
  EXPECT_EQ(fps_revert(fps_x())->coeff(1), q(1));
}

TEST(Fps, FrobeniusWeightsAndShifts) {
  const std::vector<mpq_class> v{q(1), q(2), q(3)};
  EXPECT_EQ(fps_frobenius_first(v, q(1, 2)).coeff(1), q(3));        // (1/2 + 1) * 2
  EXPECT_EQ(fps_frobenius_second_dc(v, q(1, 2)).coeff(2), q(12));   // (2 (5/2) - 1) * 3
  EXPECT_EQ(fps_frobenius_second(v, q(1, 2)).coeff(1), q(3, 2));    // (3/2)(1/2) * 2
  EXPECT_EQ(fps_mul_x_power(fps_exp_series(), 2).coeff(2), q(1));
  EXPECT_EQ(fps_mul_x_power(fps_exp_series(), 0).coeff(3), q(1, 6));
}

TEST(Fps, IndexLimitAndCancellation) {
  EXPECT_THROW(fps_x().coeff(kFpsIndexLimit + 1), FpsTooLarge);
  request_cancel();
  EXPECT_THROW(fps_exp_series().coeff(5), BudgetExhausted);
  // The cancel request outlives the call that threw, so it is cleared here before other tests
  // compute coefficients.
  clear_cancel();
}

TEST(FpsExpr, BatchesGrowAndFailuresAreErrors) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto f = fps_from_expr(pool.func("exp", {x}), x, pool);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->coeff(9), mpq_class(1, 362880));
  auto g = fps_from_expr(pool.pow(x, pool.integer_i32(-1)), x, pool);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().message(), "expression is not analytic at x = 0");
  // The probe sees a rational first coefficient; a later symbolic one is an error, not a zero.
  auto h = fps_from_expr(pool.mul({pool.symbol("b", Domain::Real), x}), x, pool);
  ASSERT_TRUE(h.has_value());
  EXPECT_THROW(h->coeff(1), FpsCoefficientError);
  const ExprId t = fps_to_expr(Fps::from_rational_coeffs({q(1), q(0), q(1, 2)}), x, 5, pool);
  EXPECT_EQ(plain_text(pool, t).find("O(x^5)") != std::string::npos, true);
  // With order 0 no power of x is kept, yet the result is still an Add node, holding a single
  // child.
  EXPECT_EQ(std::get<node::Add>(pool.node(fps_to_expr(fps_zero(), x, 0, pool))).children.size(), 1u);
}

TEST(Series, RationalCoefficientsAndRemainders) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto c = rational_taylor_coefficients(pool.func("exp", {x}), x, 4, pool);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, (std::vector<mpq_class>{q(1), q(1), q(1, 2), q(1, 6)}));
  auto s = series_entry(pool.pow(x, pool.integer_i32(-1)), x, pool.integer_i32(0), 3, pool);
  ASSERT_TRUE(s.has_value());
  // 1/x has three coefficients from x^-1: known up to x^2.
  EXPECT_NE(plain_text(pool, *s).find("O(x^2)"), std::string::npos);
  auto z = series_entry(x, x, pool.integer_i32(0), 0, pool);
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().code(), "E-SERIES-002");
}

}  // namespace
