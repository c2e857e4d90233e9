/*
 * Checks the exact rational value of constant expressions, and how the conversion to a polynomial
 * depends on it. Numbers, products and integer powers have a value; other expressions give an
 * empty result, while an invalid id throws.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/internal_error.hpp"
#include "kernel/display.hpp"
#include "poly/const_expr_to_rational.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;

namespace {

class ConstValue : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId big(const mpz_class& v) { return p.integer(BigInt(v)); }
  ExprId r(long n, long d) { return p.rational_i32(int32_t(n), int32_t(d)); }
  ExprId pw(ExprId b, ExprId e) { return p.pow(b, e); }
};

TEST_F(ConstValue, ValuesOfNumbersProductsAndIntegerPowers) {
  // 2^63 does not fit in int64_t, so the limits are computed in mpz_class.
  const mpz_class two63 = mpz_class(1) << 63;
  struct Case {
    ExprId e;
    mpq_class want;
  };
  // The last row works from the inside out: (1/3)^2 = 1/9, times 2 is 2/9, and the power -2 gives
  // 81/4. The empty product and 0^0 are 1. The smallest int64_t is even, so -1 to that power is 1,
  // though the exponent's negation does not fit in 64 bits.
  const std::vector<Case> cases = {
      {i(7), 7},
      {r(-3, 4), mpq_class(-3, 4)},
      {i(std::numeric_limits<int64_t>::max()), mpq_class(two63 - 1)},
      {i(std::numeric_limits<int64_t>::min()), mpq_class(-two63)},
      // A Rational keeps any size; only Integer nodes are held to 64 bits.
      {p.from_rational(mpq_class(mpz_class(1) << 90, 7)), mpq_class(mpz_class(1) << 90, 7)},
      {p.mul({i(2), r(3, 5)}), mpq_class(6, 5)},
      {p.mul({}), 1},
      {pw(r(2, 3), i(3)), mpq_class(8, 27)},
      {pw(r(2, 3), i(-2)), mpq_class(9, 4)},
      {pw(i(0), i(0)), 1},
      {pw(i(0), i(5)), 0},
      {pw(i(-1), i(-3)), -1},
      {pw(i(-1), i(std::numeric_limits<int64_t>::min())), 1},
      // Powers nest and multiply through products.
      {pw(p.mul({i(2), pw(r(1, 3), i(2))}), i(-2)), mpq_class(81, 4)},
  };
  for (const auto& c : cases) {
    auto v = const_expr_to_rational(p, c.e);
    ASSERT_TRUE(v) << plain_text(p, c.e);
    EXPECT_EQ(*v, c.want) << plain_text(p, c.e);
  }
}

TEST_F(ConstValue, NothingOutsideTheClass) {
  // An Integer of 71 bits has no value here, and neither does a product or power that contains it,
  // even with exponent 1.
  const ExprId huge = big(mpz_class(1) << 70);
  // The last entry, 3^(2^40), would need about 1.7 trillion bits, so the size must be judged
  // before the power is computed.
  for (ExprId e : {
           huge,
           p.mul({i(3), huge}),
           pw(huge, i(1)),
           pw(i(0), i(-1)),                            // no division by zero
           pw(i(5), r(1, 2)),                          // exponent not an Integer
           pw(i(2), big(mpz_class(1) << 64)),          // exponent past 64 bits
           pw(x, r(1, 2)),                             // neither exponent nor base has a value
           p.add({i(2), i(3)}),                        // sums belong to the polynomial conversion
           x,
           p.float_(53, 0.5),
           p.mul({i(2), x}),
           p.func("sin", {i(1)}),
           pw(i(3), i(int64_t(1) << 40)),              // past the size bound: refused, not computed
       })
    EXPECT_FALSE(const_expr_to_rational(p, e)) << plain_text(p, e);
}

TEST_F(ConstValue, ConversionToAPolynomialFailsWhereAConstantHasNoValue) {
  // 2^(-2)·x + (3/2)^2 has exact constants; 0^(-1)·x does not.
  auto ok = expr_to_qpoly(p.add({p.mul({pw(i(2), i(-2)), x}), pw(r(3, 2), i(2))}), x, p);
  // Coefficients start with the constant term: (3/2)^2 = 9/4, then 2^(-2) = 1/4 for x.
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, QPoly({mpq_class(9, 4), mpq_class(1, 4)}));
  EXPECT_FALSE(expr_to_qpoly(p.mul({pw(i(0), i(-1)), x}), x, p));
  EXPECT_FALSE(expr_to_qpoly(p.mul({pw(i(3), i(int64_t(1) << 40)), x}), x, p));
}

TEST_F(ConstValue, AnIdOutsideThePoolIsAnInternalError) {
  // The id lies far beyond the few nodes made by the fixture; a bad id must not pass for an
  // expression without a value.
  EXPECT_THROW(const_expr_to_rational(p, ExprId(1u << 30)), InternalError);
}

}  // namespace
