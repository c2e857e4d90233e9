/*
 * Checks dense polynomials in one variable with rational coefficients, their conversion from and
 * to expressions, and partial fractions built on them. Arithmetic is tested first on bare
 * coefficient lists, then the two converters: one takes plain polynomials, the other turns an
 * expression into a numerator and denominator pair. The last fixture inherits the conversion
 * helpers and uses the pair form to prove that a decomposition still equals its input.
 */
#include <gtest/gtest.h>

#include "base/internal_error.hpp"
#include "kernel/display.hpp"
#include "poly/partial_fractions.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;

namespace {

// GMP does not reduce a fraction built from two integers, and comparison expects reduced values,
// so callers must pass lowest terms with a positive denominator.
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }
// Coefficients run from the constant upwards: Q({-1, 0, 1}) is x^2 - 1.
QPoly Q(std::initializer_list<mpq_class> c) { return QPoly(c); }

TEST(QPolyOps, RationalFromI64) {
  EXPECT_EQ(rational_from_i64(0), 0);
  EXPECT_EQ(rational_from_i64(-7), -7);
  EXPECT_EQ(rational_from_i64(INT64_MAX).get_str(), "9223372036854775807");
  // The lowest value has no positive counterpart in 64 bits, so a conversion that negated it first
  // would overflow.
  EXPECT_EQ(rational_from_i64(INT64_MIN).get_str(), "-9223372036854775808");
}

TEST(QPolyConvert, PushNonconstant) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // One list is passed to every call and checked only at the end, which also proves that refused
  // inputs append nothing.
  std::vector<QPoly> out;
  // Degree at least 1 is kept; constants, zero and non-polynomials are not.
  EXPECT_TRUE(push_nonconstant_qpoly(x, pool, pool.add({x, pool.integer_i64(1)}), out));
  EXPECT_FALSE(push_nonconstant_qpoly(x, pool, pool.integer_i64(3), out));
  EXPECT_FALSE(push_nonconstant_qpoly(x, pool, pool.add({x, pool.mul({pool.integer_i64(-1), x})}), out));
  EXPECT_FALSE(push_nonconstant_qpoly(x, pool, pool.func("sin", {x}), out));
  EXPECT_FALSE(push_nonconstant_qpoly(x, pool, pool.pow(x, pool.integer_i64(-1)), out));
  EXPECT_EQ(out, (std::vector<QPoly>{Q({1, 1})}));
}

TEST(QPolyOps, Table) {
  // The zero polynomial has degree -1, whether written as an empty list or as zeros. Inputs may
  // carry trailing zeros, but results are expected trimmed.
  EXPECT_EQ(qpoly_degree({}), -1);
  EXPECT_EQ(qpoly_degree(Q({0, 0})), -1);
  EXPECT_EQ(qpoly_degree(Q({1, 2, 0})), 1);
  EXPECT_EQ(qpoly_add(Q({1, 2}), Q({-1, -2})), QPoly{});
  EXPECT_EQ(qpoly_add(Q({1, 0, 0}), {}), Q({1}));
  EXPECT_EQ(qpoly_sub(Q({3, q(1, 2)}), Q({3, q(1, 2)})), QPoly{});
  EXPECT_EQ(qpoly_mul(Q({0}), Q({1, 1})), QPoly{});
  EXPECT_EQ(qpoly_pow({}, 0), Q({1}));
  EXPECT_EQ(qpoly_pow({}, 3), QPoly{});
  EXPECT_EQ(qpoly_pow(Q({1, 1}), 5), Q({1, 5, 10, 10, 5, 1}));
  EXPECT_EQ(qpoly_derivative(Q({7, 0})), QPoly{});
  EXPECT_EQ(qpoly_derivative(Q({1, 1, 1})), Q({1, 2}));
  EXPECT_EQ(qpoly_divrem(Q({-1, 0, 1}), Q({-1, 1})), std::make_pair(Q({1, 1}), QPoly{}));
  // A divisor of higher degree gives quotient zero and the dividend as remainder.
  EXPECT_EQ(qpoly_divrem(Q({1, 2}), Q({0, 0, 3})), std::make_pair(QPoly{}, Q({1, 2})));
  // Coefficients are rational, so x^2 + 1 divides by 2x: the quotient is x/2 and the remainder 1.
  EXPECT_EQ(qpoly_divrem(Q({1, 0, 1}), Q({0, 2})), std::make_pair(Q({0, q(1, 2)}), Q({1})));
  // The divisor is zero although its list is not empty, so testing for an empty list would not be
  // enough.
  EXPECT_THROW(qpoly_divrem(Q({1}), Q({0, 0})), InternalError);
  EXPECT_EQ(qpoly_monic(Q({2, 4})), Q({q(1, 2), 1}));
  EXPECT_EQ(qpoly_gcd(Q({-2, 0, 2}), Q({4, 4})), Q({1, 1}));
  // With one zero operand the gcd is the other one made monic, so 3x becomes x; two zeros give
  // zero.
  EXPECT_EQ(qpoly_gcd({}, Q({0, 3})), Q({0, 1}));
  EXPECT_EQ(qpoly_gcd({}, {}), QPoly{});
  EXPECT_EQ(qpoly_gcd(Q({q(1, 2)}), Q({0, 1})), Q({1}));
  // (x/3 + 1/2)(x - 5) and x/7 + 3/14
  EXPECT_EQ(qpoly_gcd(qpoly_mul(Q({q(1, 2), q(1, 3)}), Q({-5, 1})), Q({q(3, 14), q(1, 7)})), Q({q(3, 2), 1}));
  // The lcm is not made monic: the gcd here is 1, so the result is the full product 6x^2 - 6.
  EXPECT_EQ(qpoly_lcm(Q({2, 2}), Q({-3, 3})), Q({-6, 0, 6}));
  EXPECT_EQ(qpoly_lcm({}, Q({0, 1})), Q({1}));
  // A coefficient of 2^100 is far beyond machine words, so the shared factor 1 + 2^100 x is found
  // only with exact arithmetic; made monic it is x + 2^-100.
  mpq_class big(mpz_class(1) << 100);
  QPoly b = Q({1, big});
  EXPECT_EQ(qpoly_gcd(qpoly_mul(b, Q({1, 1})), qpoly_mul(b, Q({2, 1}))), Q({1 / big, 1}));
}

class QConvert : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId pw(ExprId b, int64_t e) { return p.pow(b, i(e)); }
  ExprId inv(ExprId b) { return pw(b, -1); }
};

TEST_F(QConvert, ExprToQPoly) {
  ExprId xp1 = p.add({x, i(1)});
  struct Case { ExprId e; QPoly want; };
  // Constants are folded, in exponents too: x^(1 + 1) gives x^2 and 3^2 * x gives 9x. A constant
  // factor is spread over a sum, so 2(x^2 + x) becomes 2x^2 + 2x.
  std::vector<Case> ok = {
      {x, Q({0, 1})},
      {i(0), {}},
      {p.add({x, p.mul({i(-1), x})}), {}},
      {p.add({i(3), p.mul({i(2), pw(x, 2)})}), Q({3, 0, 2})},
      {p.mul({p.rational_i32(1, 2), x}), Q({0, q(1, 2)})},
      {p.mul({i(2), p.add({pw(x, 2), x})}), Q({0, 2, 2})},
      {pw(x, 0), Q({1})},
      {p.pow(x, p.add({i(1), i(1)})), Q({0, 0, 1})},
      {p.mul({pw(i(3), 2), x}), Q({0, 9})},
  };
  for (const auto& c : ok) {
    auto r = expr_to_qpoly(c.e, x, p);
    ASSERT_TRUE(r) << plain_text(p, c.e);
    EXPECT_EQ(*r, c.want) << plain_text(p, c.e);
  }
  // The first two are polynomials in x but are refused all the same, as this converter does not
  // expand products or powers of sums. The integer 2^70 is refused as well.
  for (ExprId e : {p.mul({xp1, p.add({x, i(2)})}), pw(xp1, 2), pw(x, -1), p.pow(x, p.rational_i32(1, 2)),
                   p.mul({y, x}), p.mul({p.float_(53, 2.5), x}), p.func("sin", {x}),
                   p.integer(BigInt(mpz_class(1) << 70))})
    EXPECT_FALSE(expr_to_qpoly(e, x, p)) << plain_text(p, e);
}

TEST_F(QConvert, PairsAndBack) {
  auto pr = [&](ExprId e) { return expr_to_qpoly_pair(e, x, p); };
  EXPECT_EQ(*pr(x), std::make_pair(Q({0, 1}), Q({1})));
  EXPECT_EQ(*pr(i(0)), std::make_pair(Q({0}), Q({1})));
  // Pairs are not reduced: 1/x + 1/x gives 2x over x^2, and the quotient in the next check keeps
  // its common factor x - 1.
  EXPECT_EQ(*pr(p.add({inv(x), inv(x)})), std::make_pair(Q({0, 2}), Q({0, 0, 1})));
  EXPECT_EQ(*pr(p.mul({p.add({pw(x, 2), i(-1)}), inv(p.add({x, i(-1)}))})),
            std::make_pair(Q({-1, 0, 1}), Q({-1, 1})));
  // Unlike the plain converter, this one expands powers of sums, so the denominator is 1 + 2x +
  // x^2.
  EXPECT_EQ(*pr(pw(p.add({x, i(1)}), -2)), std::make_pair(Q({1}), Q({1, 2, 1})));
  for (ExprId e : {inv(i(0)), p.pow(x, y), p.pow(x, p.rational_i32(1, 2)), p.mul({y, x}), p.float_(53, 1.5),
                   p.pow(x, p.integer(BigInt(mpz_class(1) << 32)))})
    EXPECT_FALSE(pr(e)) << plain_text(p, e);

  EXPECT_EQ(qpoly_to_expr({}, x, p), i(0));
  EXPECT_EQ(qpoly_to_expr(Q({5}), x, p), i(5));
  // A coefficient of 1 is left out, so the result is the symbol itself, while -1 stays as an
  // explicit factor.
  EXPECT_EQ(qpoly_to_expr(Q({0, 1}), x, p), x);
  EXPECT_EQ(qpoly_to_expr(Q({0, -1}), x, p), p.mul({i(-1), x}));
  EXPECT_EQ(qpoly_to_expr(Q({1, 0, q(1, 2)}), x, p), p.add({i(1), p.mul({p.rational_i32(1, 2), pw(x, 2)})}));
  EXPECT_EQ(qpoly_to_expr(Q({0, 0, 1, 0}), x, p), pw(x, 2));
}

class Apart : public QConvert {
 protected:
  // The decomposition equals the input as a rational function.
  void expect_recombines(ExprId in, ExprId out) {
    // The pairs may carry common factors, so equality is tested by cross-multiplication: a/b
    // equals c/d when ad - cb is the zero polynomial.
    auto a = expr_to_qpoly_pair(in, x, p), b = expr_to_qpoly_pair(out, x, p);
    ASSERT_TRUE(a && b) << plain_text(p, out);
    EXPECT_EQ(qpoly_sub(qpoly_mul(a->first, b->second), qpoly_mul(b->first, a->second)), QPoly{})
        << plain_text(p, in) << " -> " << plain_text(p, out);
  }
};

TEST_F(Apart, ShapesOfClassicCases) {
  ExprId xm1 = p.add({x, i(-1)}), xp1 = p.add({x, i(1)});
  ExprId half = p.rational_i32(1, 2), mhalf = p.rational_i32(-1, 2);
  ExprId x2m1 = p.add({pw(x, 2), i(-1)});
  struct Case { ExprId in, want; };
  // The expected trees are compared exactly, so the order of terms and the explicit factor 1
  // matter. Denominators are made monic: 1 / (2x + 1) becomes 1/2 over x + 1/2. A factor such as
  // x^2 + 1, irreducible over the rationals, stays whole, and an improper fraction first gives up
  // its polynomial part, as in x^3 / (x^2 - 1) = x + x / (x^2 - 1).
  std::vector<Case> cases = {
      {inv(x2m1), p.add({p.mul({half, inv(xm1)}), p.mul({mhalf, inv(xp1)})})},
      {p.mul({pw(x, 3), inv(x2m1)}), p.add({x, p.mul({half, inv(xm1)}), p.mul({half, inv(xp1)})})},
      {p.mul({x, pw(xp1, -2)}), p.add({p.mul({i(1), inv(xp1)}), p.mul({i(-1), pw(xp1, -2)})})},
      {inv(p.mul({pw(x, 2), xp1})), p.add({p.mul({i(-1), inv(x)}), p.mul({i(1), pw(x, -2)}), p.mul({i(1), inv(xp1)})})},
      {inv(p.add({p.mul({i(2), x}), i(1)})), p.mul({half, inv(p.add({x, half}))})},
      {inv(p.add({pw(x, 2), i(1)})), p.mul({i(1), inv(p.add({pw(x, 2), i(1)}))})},
      {p.mul({xp1, inv(x2m1)}), p.mul({i(1), inv(xm1)})},
      {p.mul({p.add({pw(x, 2), x}), inv(x)}), p.add({i(1), x})},
      {i(0), i(0)},
  };
  for (const auto& c : cases) {
    auto r = apart(c.in, x, p);
    ASSERT_TRUE(r) << plain_text(p, c.in);
    EXPECT_EQ(*r, c.want) << plain_text(p, c.in) << " -> " << plain_text(p, *r);
  }
}

TEST_F(Apart, RecombinesToInputAndRefuses) {
  ExprId xm1 = p.add({x, i(-1)}), x2p1 = p.add({pw(x, 2), i(1)});
  // (x^4 + 3) / ((x - 1)^3 (x^2 + 1)^2 (3x + 2))
  ExprId den = p.mul({pw(xm1, 3), pw(x2p1, 2), p.add({p.mul({i(3), x}), i(2)})});
  // The numerator has degree 7 and the denominator 3 + 4 + 1 = 8, so the fraction is proper and
  // has no polynomial part.
  ExprId in = p.mul({p.add({pw(x, 7), i(3)}), inv(den)});
  auto r = apart(in, x, p);
  ASSERT_TRUE(r);
  expect_recombines(in, *r);
  EXPECT_EQ(apart(p.mul({y, inv(x)}), x, p).error(), ApartError::NotRationalFunction);
  // 1/0 is reported as not being a rational function, so the message for a zero denominator is
  // checked separately below.
  EXPECT_EQ(apart(inv(i(0)), x, p).error(), ApartError::NotRationalFunction);
  EXPECT_EQ(apart(p.mul({p.func("sin", {x}), inv(x)}), x, p).error(), ApartError::NotRationalFunction);
  EXPECT_EQ(message(ApartError::ZeroDenominator), "apart: zero denominator");
}

}  // namespace
