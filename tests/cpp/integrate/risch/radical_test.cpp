// Radical extensions K(θ)(y), y^n = a, over a tower level: arithmetic, the
// derivation, conversion from expressions and the RDE (split and coupled).
#include <gtest/gtest.h>

#include "integrate/risch/radical/convert.hpp"
#include "integrate/risch/rde/radical.hpp"

using namespace quorvane;

namespace {

// Coefficients run from the constant term upwards, so R({1, 1}) is 1 + x and R({1}, {0, 1}) is
// 1/x.
RatFn R(QPoly n, QPoly d = {1}) { return RatFn::make(std::move(n), std::move(d)); }
TExpr C(RatFn r) { return TExpr::from_ratfn(std::move(r)); }
const TExpr kOne = C(RatFn::from_int(1));
// Entry i is the coefficient of y^i, so {0, 1} is y itself. It must stay below kOne: objects at
// namespace scope in one source file are initialised in the order they are defined.
const RadicalElem kY{TExpr{}, kOne};

TEST(RadicalExt, ArithmeticAndDerivation) {
  const TExpr a = TExpr::add(TExpr::theta(), C(R({0, 1})));  // θ + x
  const RatFn w = R({1}, {0, 1});                             // θ = log x
  EXPECT_EQ(RadicalExt::make(w, a, 0).error(), RadicalExtError::ZeroDegree);
  EXPECT_EQ(RadicalExt::make(w, TExpr{}, 2).error(), RadicalExtError::ZeroRadicand);
  const RadicalExt e2 = *RadicalExt::make(w, a, 2), e3 = *RadicalExt::make(w, a, 3), e1 = *RadicalExt::make(w, a, 1);
  EXPECT_TRUE(radical_mul(e2, {}, kY).empty());
  EXPECT_EQ(radical_mul(e2, kY, kY), RadicalElem{a});
  const RadicalElem y2{TExpr{}, TExpr{}, kOne};
  // y²·y² = y⁴, and y³ = a brings it down to a·y, in entry 1.
  EXPECT_EQ(radical_mul(e3, y2, y2), (RadicalElem{TExpr{}, a}));
  // With n = 1, y equals a, so even the entry for y¹ is folded down and y·y becomes a² in entry 0.
  EXPECT_EQ(radical_mul(e1, kY, kY), RadicalElem{TExpr::mul(a, a)});
  // y' = (a'/(2a))·y.
  const TExpr la = *texpr_log_derivative<LogLevel>(w, a);
  // texpr_ratio takes n first: (2, 1) is the factor 1/2 that y^(1/2) brings down, and (4, 2) below
  // is 2/4 in lowest terms.
  EXPECT_EQ(radical_derivative<LogLevel>(e2, kY), (RadicalElem{TExpr{}, TExpr::mul(texpr_ratio(2, 1), la)}));
  EXPECT_TRUE(radical_elem_eq({kOne, TExpr{}}, {kOne}));
  // The dense form has exactly n entries, zeros included, while radical_elem_eq above ignores
  // trailing zeros.
  EXPECT_EQ(radical_to_dense(3, {kOne}), (RadicalElem{kOne, TExpr{}, TExpr{}}));
  EXPECT_EQ(texpr_ratio(4, 2), C(R({mpq_class(1, 2)})));
  // (y^(n−1))·y = u in entry 0.
  EXPECT_EQ(dense_radical_mul(a, 3, y2, kY), (RadicalElem{a, TExpr{}, TExpr{}}));
  // (y·y)' = a' must equal 2·y·y'.
  const RadicalElem lhs = radical_derivative<LogLevel>(e2, radical_mul(e2, kY, kY));
  const RadicalElem rhs = radical_mul(e2, {C(RatFn::from_int(2))}, radical_mul(e2, kY, radical_derivative<LogLevel>(e2, kY)));
  EXPECT_TRUE(radical_elem_eq(lhs, rhs));
}

TEST(RadicalConvert, RadicalsByIdOfTheRadicand) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), th = p.func("log", {x});
  const ExprId a = p.add({x, p.integer_i64(1)}), b = p.add({x, p.integer_i64(2)});
  const TExpr at = C(R({1, 1}));
  auto field = [&](uint64_t n) { return *RadicalField::make(RatFn{}, at, n); };
  auto conv = [&](ExprId e, uint64_t n) { return radical_element_from_expr(e, n, a, field(n), x, th, p); };
  const RadicalField f2 = field(2);
  EXPECT_EQ(*conv(p.func("sqrt", {a}), 2), kY);
  // a^(3/2) = a·a^(1/2), so the whole power a moves into the coefficient of y.
  EXPECT_EQ(*conv(p.pow(a, p.rational_i32(3, 2)), 2), (RadicalElem{TExpr{}, at}));
  // a^(−1/2) = y/a because y·y = a; negative powers also end up with a nonnegative power of y.
  EXPECT_EQ(*conv(p.pow(a, p.rational_i32(-1, 2)), 2), (RadicalElem{TExpr{}, *TExpr::powi(at, -1)}));
  EXPECT_FALSE(conv(p.func("cbrt", {a}), 2));
  // With n = 6, y is a^(1/6): sqrt(a) = a^(3/6) = y³ and cbrt(a) = a^(2/6) = y². The exponent 1/4
  // would need y^(6/4), which is not a whole power, so it has no image.
  EXPECT_EQ(*conv(p.func("sqrt", {a}), 6), (RadicalElem{TExpr{}, TExpr{}, TExpr{}, kOne}));
  EXPECT_EQ(*conv(p.func("cbrt", {a}), 6), (RadicalElem{TExpr{}, TExpr{}, kOne}));
  EXPECT_FALSE(conv(p.pow(a, p.rational_i32(1, 4)), 6));
  EXPECT_FALSE(conv(p.func("sqrt", {b}), 2));
  EXPECT_EQ(*conv(p.pow(p.func("sqrt", {a}), p.integer_i64(-2)), 2), RadicalElem{*TExpr::powi(at, -1)});
  EXPECT_EQ(*conv(p.pow(p.func("sqrt", {a}), p.integer_i64(0)), 2), RadicalElem{kOne});
  EXPECT_EQ(*conv(p.mul({th, p.func("sqrt", {a})}), 2), (RadicalElem{TExpr{}, TExpr::theta()}));
  EXPECT_FALSE(conv(p.add({x, p.func("sin", {x})}), 2));
  EXPECT_FALSE(conv(p.pow(p.func("sqrt", {a}), p.float_(53, 2.0)), 2));
  // INT64_MIN has no positive counterpart in int64_t, so the exponent cannot be negated and the
  // power is declined.
  EXPECT_EQ(f2.pow(kY, INT64_MIN), std::nullopt);
  EXPECT_EQ(RadicalField::make(RatFn{}, TExpr{}, 2).error(), RadicalExtError::ZeroRadicand);
}

TEST(RadicalRde, SplitAndCoupled) {
  // At an exponential level w is the derivative of the exponent, here 1, whereas the logarithmic
  // test above passes θ' = 1/x.
  const RatFn w = RatFn::from_int(1);  // θ = exp x
  const TExpr x = C(R({0, 1}));
  const RadicalExt ext = *RadicalExt::make(w, x, 2);  // y = √x
  // G empty: Y = 0. Y' = 1/(2x)·y → Y = y.
  EXPECT_TRUE(solve_radical_rde<ExpLevel>(ext, {}, {})->empty());
  EXPECT_EQ(*solve_radical_rde<ExpLevel>(ext, {}, {TExpr{}, C(R({mpq_class(1, 2)}, {0, 1}))}), kY);
  // Y' + θ·Y = planted Y = θ·y + x: split per power of y.
  const RadicalElem f{TExpr::theta()};
  const RadicalElem y_planted{x, TExpr::theta()};
  // Computing g from the planted Y guarantees that the equation has a solution.
  const RadicalElem g = radical_add(radical_derivative<ExpLevel>(ext, y_planted), radical_mul(ext, f, y_planted));
  const auto s = solve_radical_rde<ExpLevel>(ext, f, g);
  ASSERT_TRUE(s);
  // The residual is checked instead of Y itself, so another valid solution would pass as well.
  EXPECT_TRUE(radical_elem_eq(radical_add(radical_derivative<ExpLevel>(ext, *s), radical_mul(ext, f, *s)), g));
  // Coupled: F = y involves y. Planted Y = 1 + y: Y' + y·Y = 1/(2x)·y + y + x.
  const RadicalElem fy{TExpr{}, kOne}, yp{kOne, kOne};
  // Multiplying by y sends the y-coefficient of Y into entry 0 through y² = x, so the equations
  // for the separate powers cannot be solved independently.
  const RadicalElem gy = radical_add(radical_derivative<ExpLevel>(ext, yp), radical_mul(ext, fy, yp));
  const auto sc = solve_radical_rde<ExpLevel>(ext, fy, gy);
  ASSERT_TRUE(sc);
  EXPECT_TRUE(radical_elem_eq(*sc, yp));
  EXPECT_FALSE(solve_coupled_radical_rde<ExpLevel>(w, 1, x, {}, {}));
  EXPECT_FALSE(solve_coupled_radical_rde<ExpLevel>(w, 2, TExpr{}, {}, {}));
  // Empty input gives the zero solution with all n entries, unlike solve_radical_rde, which
  // returned an empty element for it above.
  EXPECT_EQ(*solve_coupled_radical_rde<ExpLevel>(w, 2, x, {}, {}), (RadicalElem{TExpr{}, TExpr{}}));
}

}  // namespace
