/*
 * Checks exact algebra on polynomials with rational and Gaussian rational coefficients: residues
 * at complex points, Puiseux branches of plane curves, rational roots and factorisation.
 * Coefficient lists start with the constant term, and curves are lists of monomials. Small helpers
 * build the numbers, and the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "poly/gauss.hpp"
#include "poly/puiseux.hpp"

using namespace quorvane;

namespace {

// GMP does not reduce a fraction built from two numbers, so callers pass lowest terms with a
// positive denominator; otherwise comparisons could fail.
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }
GaussRational g(mpq_class re, mpq_class im) { return {re, im}; }
GaussPoly lift(const QPoly& p) {
  GaussPoly out;
  for (const auto& c : p) out.push_back({c, 0});
  return gauss_poly_normalize(out);
}

TEST(Gauss, ValuesOrdersAndResidues) {
  const QPoly x2p1{1, 0, 1};
  const GaussRational i = g(0, 1);
  EXPECT_TRUE(gauss_eval(x2p1, i).is_zero());
  EXPECT_EQ(gauss_vanishing_order(x2p1, i), 1u);
  EXPECT_EQ(gauss_vanishing_order(qpoly_mul(x2p1, x2p1), i), 2u);
  EXPECT_EQ(gauss_vanishing_order(x2p1, g(1, 0)), 0u);
  struct Case { QPoly N, D; GaussRational z; int m; GaussRational want; };
  // Each case asks for the coefficient of 1/(x - z) in N/D, where m is the order of the pole. For
  // 1/(x^2 + 1) at i it is 1/(2i) = -i/2. For x/(x - 1)^2, writing x = (x - 1) + 1 gives 1.
  std::vector<Case> cases = {
      {{1}, x2p1, i, 1, g(0, q(-1, 2))},
      {{1}, {1, -2, 1}, g(1, 0), 2, g(0, 0)},
      {{0, 1}, {1, -2, 1}, g(1, 0), 2, g(1, 0)},
      {{1}, {0, 0, 0, 1}, g(0, 0), 3, g(0, 0)},
      {{0, 0, 1}, qpoly_mul(x2p1, x2p1), i, 2, g(0, q(-1, 4))},
  };
  for (const auto& c : cases) {
    auto r = gauss_laurent_coefficient(lift(c.N), lift(c.D), c.z, c.m);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want);
  }
  EXPECT_FALSE(gauss_laurent_coefficient(lift({1}), lift({1, 1}), i, 1));  // (x - i) does not divide
  EXPECT_FALSE(gauss_div(g(1, 0), g(0, 0)));
  EXPECT_EQ(*gauss_div(g(1, 0), i), g(0, -1));
  EXPECT_EQ(gauss_poly_normalize({}), (GaussPoly{g(0, 0)}));
  EXPECT_EQ(gauss_poly_degree({}), 0);
}

TEST(Gauss, ToExpr) {
  ExprPool p;
  // Results are compared by id, so this symbol must have the name and domain that the conversion
  // uses for the imaginary unit.
  ExprId I = p.symbol("I", Domain::Complex);
  EXPECT_EQ(gauss_rational_to_expr(g(0, 0), p), p.integer_i64(0));
  EXPECT_EQ(gauss_rational_to_expr(g(3, 0), p), p.integer_i64(3));
  EXPECT_EQ(gauss_rational_to_expr(g(0, 1), p), I);
  EXPECT_EQ(gauss_rational_to_expr(g(0, -1), p), p.mul({p.integer_i64(-1), I}));
  EXPECT_EQ(gauss_rational_to_expr(g(q(1, 2), 2), p), p.add({p.rational_i32(1, 2), p.mul({p.integer_i64(2), I})}));
  EXPECT_EQ(gauss_rational_to_expr(g(0, q(-1, 2)), p), p.mul({p.rational_i32(-1, 2), I}));
}

using Terms = std::vector<PuiseuxTerm>;
// Stands for c·x^xe·y^ye.
CurveTerm t(uint32_t xe, uint32_t ye, mpq_class c) { return {xe, ye, c}; }

TEST(Puiseux, ClassicCurves) {
  EXPECT_TRUE(puiseux_expansions({}, 3).empty());
  // The two terms cancel, which leaves the zero polynomial and no branches.
  EXPECT_TRUE(puiseux_expansions({t(1, 0, 1), t(1, 0, -1)}, 3).empty());

  auto b = puiseux_expansions({t(0, 1, 1), t(1, 0, -1)}, 3);  // y - x
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms, (Terms{{1, 1}}));
  EXPECT_EQ(b[0].ramification, 1u);
  // An empty order means that the branch is exact, with nothing cut off.
  EXPECT_FALSE(b[0].order);

  b = puiseux_expansions({t(0, 2, 1), t(1, 0, -1)}, 2);  // y^2 - x
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].terms, (Terms{{q(1, 2), 1}}));
  EXPECT_EQ(b[1].terms, (Terms{{q(1, 2), -1}}));
  EXPECT_EQ(b[0].ramification, 2u);
  EXPECT_FALSE(b[1].order);

  // No branch is reported when its coefficient is irrational, as the square root of 2 here, or
  // when its exponent is negative, as in y = 1/x below.
  EXPECT_TRUE(puiseux_expansions({t(0, 2, 1), t(1, 0, -2)}, 2).empty());
  EXPECT_TRUE(puiseux_expansions({t(1, 1, 1), t(0, 0, -1)}, 2).empty());

  const std::vector<CurveTerm> geom{t(0, 1, 1), t(1, 1, -1), t(1, 0, -1)};  // (1 - x) y - x
  // y = x/(1 - x) = x + x^2 + x^3 + ...; the bound 3 keeps the exponents below 3 and is returned
  // as the order.
  b = puiseux_expansions(geom, 3);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms, (Terms{{1, 1}, {2, 1}}));
  EXPECT_EQ(b[0].order, mpq_class(3));
  b = puiseux_expansions(geom, 100);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms.size(), 65u);
  EXPECT_EQ(b[0].terms.back().exponent, 65);
  EXPECT_EQ(b[0].order, mpq_class(100));

  b = puiseux_expansions({t(0, 1, 1), t(0, 0, -1), t(1, 0, -1)}, 2);  // y - 1 - x
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms, (Terms{{0, 1}, {1, 1}}));
  EXPECT_FALSE(b[0].order);

  // The common factor x^2 drops out, leaving y = x.
  b = puiseux_expansions({t(2, 1, 1), t(3, 0, -1)}, 3);  // x^2 y - x^3
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms, (Terms{{1, 1}}));

  // A double branch is listed once.
  b = puiseux_expansions({t(0, 2, 1), t(1, 1, -2), t(2, 0, 1)}, 3);  // (y - x)^2
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].terms, (Terms{{1, 1}}));
  EXPECT_FALSE(b[0].order);

  b = puiseux_expansions({t(0, 2, 1), t(1, 1, -1)}, 3);  // y (y - x)
  ASSERT_EQ(b.size(), 2u);
  // The branch y = 0 is present but has no terms.
  EXPECT_TRUE(b[0].terms.empty());
  EXPECT_EQ(b[1].terms, (Terms{{1, 1}}));

  b = puiseux_expansions(geom, 0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].terms.empty());
}

TEST(Puiseux, RationalRootsAndBinomials) {
  // Roots come in the order of the search, not by size: 2x^2 - 3x + 1 gives 1 before 1/2.
  EXPECT_EQ(qpoly_rational_roots({1, -3, 2}), (std::vector<mpq_class>{1, q(1, 2)}));
  EXPECT_EQ(qpoly_rational_roots({0, -1, 0, 1}), (std::vector<mpq_class>{0, 1, -1}));
  EXPECT_TRUE(qpoly_rational_roots({5}).empty());
  // Candidate order 1, 12, 2, 6, 3, 4 over q in 1, 2: 6 = 12/2 is met before 2.
  QPoly p = qpoly_mul(qpoly_mul(QPoly{-6, 1}, QPoly{-2, 1}), QPoly{-1, 2});
  p = qpoly_scale(p, 1);
  EXPECT_EQ(qpoly_rational_roots(p), (std::vector<mpq_class>{q(1, 2), 6, 2}));
  EXPECT_EQ(binomial_integer(5, 2), 10);
  EXPECT_EQ(binomial_integer(3, 5), 0);
  EXPECT_EQ(binomial_integer(0, 0), 1);
}

TEST(QFactor, DistinctMonicFactors) {
  using F = std::vector<std::pair<QPoly, uint64_t>>;
  EXPECT_TRUE(qpoly_factor({}).empty());
  EXPECT_TRUE(qpoly_factor({7}).empty());
  // The number beside each factor is its degree, not its multiplicity: 3x^4 gives x with 1, and
  // x^2 - 2 gives 2.
  EXPECT_EQ(qpoly_factor({0, 0, 0, 0, 3}), (F{{{0, 1}, 1}}));
  EXPECT_EQ(qpoly_factor({-2, 0, 1}), (F{{{-2, 0, 1}, 2}}));
  EXPECT_EQ(qpoly_factor({1, 3, 3, 1}), (F{{{1, 1}, 1}}));
  EXPECT_EQ(qpoly_factor({0, 0, 1, 1}), (F{{{1, 1}, 1}, {{0, 1}, 1}}));
  // Factors are made monic: 1/3 + x/2 becomes x + 2/3.
  EXPECT_EQ(qpoly_factor({q(1, 3), q(1, 2)}), (F{{{q(2, 3), 1}, 1}}));
  F two = qpoly_factor({-2, 0, 2});
  ASSERT_EQ(two.size(), 2u);
  // The product is compared because the order of the two factors is left open.
  EXPECT_EQ(qpoly_mul(two[0].first, two[1].first), (QPoly{-1, 0, 1}));
  EXPECT_EQ(qpoly_factor_flint({-1, 0, 1, 0, 0}).size(), 2u);
  // A coefficient of 2^70 does not fit in a machine word, and making the factor monic turns its
  // constant term into 2^(-70).
  mpq_class big(mpz_class(1) << 70);
  F f = qpoly_factor(qpoly_mul(QPoly{1, big}, QPoly{3, 0, 1}));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE((f[0].first == QPoly{1 / big, 1}) || (f[1].first == QPoly{1 / big, 1}));
}

}  // namespace
