// Elements of Q(x)(√p): sums, products and signed powers, and expressions
// read as elements, compared by value.
#include <gtest/gtest.h>

#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/fields/sqrt_ext.hpp"

using namespace quorvane;

namespace {

// a and b as reduced fractions (numerator, monic denominator).
std::pair<QFrac, QFrac> value(const SqrtExtElem& e) {
  auto red = [](const QPoly& n, const QPoly& d) {
    const QPoly g = qpoly_gcd(n, d);
    QPoly nn = qpoly_quo(n, g), dd = qpoly_quo(d, g);
    const mpq_class lc = dd.back();
    return QFrac{qpoly_scale(nn, 1 / lc), qpoly_scale(dd, 1 / lc)};
  };
  return {red(e.a_num, e.a_den), red(e.b_num, e.b_den)};
}

TEST(SqrtExt, PowersAndInverses) {
  const QPoly x{0, 1}, x2{0, 0, 1}, one{1};
  const SqrtExtElem y = sqrt_elem_generator(), one_plus_y{one, one, one, one}, zero = SqrtExtElem::zero();
  EXPECT_EQ(value(y), (std::pair{QFrac{{}, one}, QFrac{one, one}}));
  // Sums are unreduced: 1/x + (1 + y) = (1 + x)/x + y.
  const SqrtExtElem sum = *sqrt_elem_add({one, x, {}, one}, one_plus_y);
  EXPECT_EQ(sum.a_den, x);
  EXPECT_EQ(value(sum), (std::pair{QFrac{{1, 1}, x}, QFrac{one, one}}));
  EXPECT_EQ(value(*sqrt_elem_pow(zero, 0, x)), value(SqrtExtElem::one()));
  // (1 + y)² = (1 + x) + 2y under y² = x.
  EXPECT_EQ(value(*sqrt_elem_pow(one_plus_y, 2, x)), (std::pair{QFrac{{1, 1}, one}, QFrac{{2}, one}}));
  // (1 + y)⁻¹ = 1/(1 − x) − y/(1 − x).
  EXPECT_EQ(value(*sqrt_elem_pow(one_plus_y, -1, x)), (std::pair{QFrac{{-1}, {-1, 1}}, QFrac{{1}, {-1, 1}}}));
  EXPECT_EQ(value(*sqrt_elem_pow(y, -1, x)), (std::pair{QFrac{{}, one}, QFrac{one, x}}));
  EXPECT_EQ(value(*sqrt_elem_pow(y, -2, x)), (std::pair{QFrac{one, x}, QFrac{{}, one}}));
  // Norm zero: x − y under y² = x², and 0 itself, have no inverse.
  const SqrtExtElem x_minus_y{x, one, {-1}, one};
  EXPECT_EQ(sqrt_elem_pow(x_minus_y, -3, x2).error(), SqrtPowFailure::NoInverse);
  EXPECT_EQ(sqrt_elem_pow(zero, -1, x).error(), SqrtPowFailure::NoInverse);
  EXPECT_EQ(sqrt_elem_pow(y, INT64_MIN, x).error(), SqrtPowFailure::SizeCap);
  EXPECT_EQ(sqrt_elem_pow(y, kMaxSqrtPower + 1, x).error(), SqrtPowFailure::SizeCap);
}

TEST(SqrtExt, PowersStayInLowestTerms) {
  // y^(−13) = y/(x + 1)^7 under y² = x + 1: the fractions as stored, not only
  // their values (unreduced, the denominators' degrees doubled with each product).
  const QPoly p{1, 1}, one{1};
  const auto r = sqrt_elem_pow(sqrt_elem_generator(), -13, p);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->a_num.empty());
  EXPECT_EQ(r->a_den, one);
  EXPECT_EQ(r->b_num, one);
  EXPECT_EQ(r->b_den, qpoly_pow(p, 7));
  // (1 + y)^(−3) = ((y − 1)/x)³ = (−(3x + 4) + (x + 4)·y)/x³.
  const auto s = sqrt_elem_pow(SqrtExtElem{one, one, one, one}, -3, p);
  ASSERT_TRUE(s);
  const QPoly x3{0, 0, 0, 1};
  EXPECT_EQ(s->a_num, (QPoly{-4, -3}));
  EXPECT_EQ(s->a_den, x3);
  EXPECT_EQ(s->b_num, (QPoly{4, 1}));
  EXPECT_EQ(s->b_den, x3);
}

TEST(SqrtExt, ExpressionsAsElements) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId one = pool.integer_i64(1), two = pool.integer_i64(2);
  const ExprId x1 = pool.add({x, one});
  const QPoly p{1, 1}, unit{1};
  const ExprId half = pool.rational_i32(1, 2), three_halves = pool.rational_i32(3, 2);
  // √(x + 1) + (x + 1)^(3/2) = (x + 2)·y, and (x + 1)^(−1/2) = y/(x + 1).
  const auto e = sqrt_elem_from_expr(pool.add({pool.func("sqrt", {x1}), pool.pow(x1, three_halves)}), p, x, pool);
  ASSERT_TRUE(e);
  EXPECT_EQ(value(*e), (std::pair{QFrac{{}, unit}, QFrac{{2, 1}, unit}}));
  const auto inv = sqrt_elem_from_expr(pool.pow(x1, pool.rational_i32(-1, 2)), p, x, pool);
  ASSERT_TRUE(inv);
  EXPECT_EQ(value(*inv), (std::pair{QFrac{{}, unit}, QFrac{unit, p}}));
  // (x + 1) + (2x + 5)·√(x + 1) / x: the rational parts are fractions.
  const ExprId b = pool.add({pool.mul({two, x}), pool.integer_i64(5)});
  const ExprId mixed = pool.add({x1, pool.mul({b, pool.func("sqrt", {x1}), pool.pow(x, pool.integer_i64(-1))})});
  const auto m = sqrt_elem_from_expr(mixed, p, x, pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(value(*m), (std::pair{QFrac{{1, 1}, unit}, QFrac{{5, 2}, {0, 1}}}));
  // No image: a cube root, another radicand, a square root of a constant, a
  // call such as sin, a float.
  const ExprId sx = pool.func("sqrt", {x});
  const ExprId rejected[] = {
      pool.add({pool.func("sqrt", {x1}), pool.pow(x1, pool.rational_i32(1, 3))}),
      pool.mul({pool.func("sqrt", {x1}), sx}),
      pool.mul({pool.func("sqrt", {two}), pool.func("sqrt", {x1})}),
      pool.mul({pool.func("sin", {pool.func("sqrt", {x1})}), pool.func("sqrt", {x1})}),
      pool.mul({pool.float_(53, 0.5), pool.pow(x1, half)}),
  };
  for (ExprId r : rejected) EXPECT_FALSE(sqrt_elem_from_expr(r, p, x, pool)) << diagnostic_text(pool.node(r));
}

}  // namespace
