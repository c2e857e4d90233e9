// Algebraic function fields Q(x)[y]/(q) and conversion of expressions into them.
#include <gtest/gtest.h>

#include "integrate/risch/fields/alg_convert.hpp"

using namespace quorvane;

namespace {

RatFn R(QPoly n, QPoly d = {1}) { return RatFn::make(std::move(n), std::move(d)); }
// The element y holds no field, so this one constant serves every field below.
const AlgElem kY = AlgField::generator();

TEST(AlgField, RadicalArithmeticAndDerivation) {
  const AlgField f = *AlgField::radical(2, {0, 1});  // y = √x
  EXPECT_EQ(f.q, (std::vector<RatFn>{R({0, -1}), RatFn{}, RatFn::from_int(1)}));
  // From y² = x follows y' = 1/(2y) = y/(2x), hence the coefficient (1/2)/x on y.
  EXPECT_EQ(f.dy, (AlgElem{RatFn{}, R({mpq_class(1, 2)}, {0, 1})}));
  EXPECT_EQ(*f.pow(kY, 2), AlgElem{R({0, 1})});
  // 1/y = y/y² = y/x, so inverses are again written in non-negative powers of y.
  EXPECT_EQ(*f.pow(kY, -1), (AlgElem{RatFn{}, R({1}, {0, 1})}));
  EXPECT_FALSE(f.pow({}, -1));
  EXPECT_EQ(*f.pow({}, 0), AlgElem{RatFn::from_int(1)});
  // The exponent is refused since its absolute value does not fit in int64_t.
  EXPECT_FALSE(f.pow(kY, INT64_MIN));
  EXPECT_EQ(f.derivative(kY), f.dy);
  EXPECT_EQ(f.derivative(AlgElem{RatFn{}, R({0, 1})}), (AlgElem{RatFn{}, R({mpq_class(3, 2)})}));  // (x·y)' = 3y/2
  // Zero is the empty coefficient list, which lets callers test for it with empty().
  EXPECT_TRUE(f.from_int(0).empty());
  // y − a with n = 1: y reduces to a once it passes an operation.
  const AlgField f1 = *AlgField::radical(1, {1, 0, 1});
  EXPECT_EQ(f1.mul(kY, f1.from_int(1)), AlgElem{R({1, 0, 1})});
  EXPECT_EQ(f1.dy, AlgElem{R({0, 2})});
  // Differentiates in y alone: 5 + y + 3y² becomes 1 + 6y.
  EXPECT_EQ(fpoly_formal_derivative_qx({R({5}), R({1}), R({3})}), (std::vector<RatFn>{R({1}), R({6})}));
}

TEST(AlgField, MalformedFieldsAreRefused) {
  EXPECT_EQ(AlgField::make({{}, {}, {1}}).error(), AlgFieldError::NotSeparable);  // y²
  EXPECT_EQ(AlgField::radical(0, {0, 1}).error(), AlgFieldError::ZeroDegree);
  EXPECT_EQ(AlgField::radical(3, {}).error(), AlgFieldError::ZeroRadicand);
  // A lone coefficient written as three zeros still counts as zero, so no power of y is left.
  EXPECT_EQ(AlgField::make({{0, 0, 0}}).error(), AlgFieldError::ZeroDegree);
  // y² − x²: squarefree though reducible; y − x is a zero divisor.
  const AlgField f = *AlgField::make({{0, 0, -1}, {}, {1}});
  // (y − x)(y + x) = 0 in this field, so the non-zero element y − x has no inverse. Callers must
  // expect pow to fail on more than zero.
  EXPECT_FALSE(f.pow(AlgElem{R({0, -1}), RatFn::from_int(1)}, -1));
}

TEST(AlgConvert, RadicalLeavesAndRefusals) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), z = p.symbol("z", Domain::Real);
  auto n = [&](int64_t v) { return p.integer_i64(v); };
  const ExprId P = p.add({p.pow(x, n(2)), n(1)});
  const QPoly pq{1, 0, 1};
  const AlgField f = *AlgField::radical(2, pq);
  // The order 2 and the radicand pq must be those f was built from, because they decide which
  // power of y a radical becomes.
  auto conv = [&](ExprId e) { return alg_element_from_expr(e, 2, pq, f, x, p); };
  EXPECT_EQ(*conv(p.func("sqrt", {P})), kY);
  // P^(3/2) = P·√P puts P on y; the next case, P^(−1/2), is y/P.
  EXPECT_EQ(*conv(p.pow(P, p.rational_i32(3, 2))), (AlgElem{RatFn{}, R(pq)}));
  EXPECT_EQ(*conv(p.pow(P, p.rational_i32(-1, 2))), (AlgElem{RatFn{}, R({1}, pq)}));
  // An expression without radicals lands whole in the coefficient of y⁰.
  EXPECT_EQ(*conv(p.mul({x, p.pow(p.add({x, n(1)}), n(-1))})), AlgElem{R({0, 1}, {1, 1})});
  EXPECT_TRUE(conv(n(0))->empty());
  // The radicand is compared as a polynomial: (x + 1)² − 2x.
  EXPECT_EQ(*conv(p.func("sqrt", {p.add({p.pow(p.add({x, n(1)}), n(2)), p.mul({n(-2), x})})})), kY);
  EXPECT_EQ(*conv(p.add({p.mul({x, p.func("sqrt", {P})}), n(1)})), (AlgElem{R({1}), R({0, 1})}));
  // Refused in turn: another radicand, root orders 3 and 4 that do not divide 2, functions that
  // are not algebraic, an inexact float, and a second symbol.
  for (ExprId bad : {p.func("sqrt", {p.add({p.pow(x, n(2)), n(2)})}), p.func("cbrt", {P}), p.pow(P, p.rational_i32(1, 4)),
                     p.func("sin", {x}), p.add({x, p.func("exp", {x})}), p.float_(53, 1.5), z,
                     // A rational subtree with a zero denominator: (x − x)^(−1).
                     p.pow(p.add({x, p.mul({n(-1), x})}), n(-1))})
    EXPECT_FALSE(conv(bad));
  // Root order 6: √P = y³, ∛P = y², P^(5/6) = y⁵.
  const AlgField f6 = *AlgField::radical(6, pq);
  auto conv6 = [&](ExprId e) { return alg_element_from_expr(e, 6, pq, f6, x, p); };
  EXPECT_EQ(*conv6(p.func("sqrt", {P})), (AlgElem{RatFn{}, RatFn{}, RatFn{}, RatFn::from_int(1)}));
  EXPECT_EQ(*conv6(p.func("cbrt", {P})), (AlgElem{RatFn{}, RatFn{}, RatFn::from_int(1)}));
  // y⁵ needs the coefficients of y⁰ to y⁵, hence size 6.
  EXPECT_EQ(conv6(p.pow(P, p.rational_i32(5, 6)))->size(), 6u);
}

TEST(AlgConvert, CompositumOfTwoSquareRoots) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  // Q(x)(√x, √(x+1)) as Q(x)[y]/(y⁴ − 2(2x+1)y² + 1), y = √x + √(x+1):
  // √x = (y − 1/y)/2, √(x+1) = (y + 1/y)/2.
  const AlgField f = *AlgField::make({{1}, {}, {-2, -4}, {}, {1}});
  // 1/y = √(x+1) − √x, so adding it to y or subtracting it from y isolates one root.
  const AlgElem inv_y = *f.pow(kY, -1);
  const AlgElem half{R({mpq_class(1, 2)})};
  const AlgElem alpha = f.mul(half, f.add(kY, f.neg(inv_y))), beta = f.mul(half, f.add(kY, inv_y));
  // Stops here if alpha is not a square root of x, since the conversions below are compared with
  // powers of it.
  ASSERT_EQ(f.mul(alpha, alpha), AlgElem{R({0, 1})});
  const QPoly pp{0, 1}, qq{1, 1};
  // The radicands pp and qq pair with alpha and beta in that order; swapping one pair alone would
  // map √x to √(x+1).
  auto conv = [&](ExprId e) { return compositum_element_from_expr(e, pp, qq, alpha, beta, f, x, p); };
  const ExprId sp = p.func("sqrt", {x}), sq = p.func("sqrt", {p.add({x, p.integer_i64(1)})});
  EXPECT_EQ(*conv(p.mul({sp, sq})), f.mul(alpha, beta));
  EXPECT_EQ(*conv(p.pow(x, p.rational_i32(3, 2))), *f.pow(alpha, 3));
  EXPECT_EQ(*conv(p.pow(p.add({x, p.integer_i64(1)}), p.rational_i32(-1, 2))), *f.pow(beta, -1));
  // The field offers only square roots of x and x + 1, so fourth and cube roots are refused.
  EXPECT_FALSE(conv(p.pow(x, p.rational_i32(1, 4))));
  EXPECT_FALSE(conv(p.func("cbrt", {x})));
}

}  // namespace
