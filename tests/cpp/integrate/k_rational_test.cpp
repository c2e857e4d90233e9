/*
 * Checks integration of rational functions with coefficients in a number field Q[t]/(m), comparing
 * exact coefficients. Field elements are coefficient lists in t and polynomials are lists of such
 * elements, both lowest degree first, with {} as the zero element. Results have two layers: the
 * outer one holds a coded error or a budget stop, the inner one is empty when the input is
 * declined. The last test joins the stages, turning an expression into a numerator and denominator
 * that then go to the integrator.
 */
#include <gtest/gtest.h>

#include "integrate/field/kx_fraction.hpp"
#include "integrate/rational/k_rational.hpp"

using namespace quorvane;

namespace {

// The fraction must already be in lowest terms with d positive, because mpq_class does not reduce
// a pair and its equality assumes canonical values.
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }

// The modulus −2 + 0·t + t² makes t = √2, so {0, 1} is √2 and {3, 2} is 3 + 2√2.
const NumberField kSqrt2{{-2, 0, 1}};
const AlgebraicGenerator kRoot2{0, 2};

// Gives nested braces a type: kp({{0, -1}, {1}}) is x − √2.
KPoly kp(const std::vector<KElem>& c) { return c; }

std::optional<KRationalIntegral> integrate(const NumberField& k, const AlgebraicGenerator& g, const KPoly& n,
                                           const KPoly& d) {
  auto r = k_rational_integrate(k, g, n, d);
  EXPECT_TRUE(r.has_value());
  // After an error the empty result also fails the caller's ASSERT, so nothing is dereferenced.
  return r ? *r : std::nullopt;
}

TEST(NumberFieldIntegration, LogarithmsWithPolesInTheField) {
  // 1/(x² − 2) = (√2/4)·log(x − √2) − (√2/4)·log(x + √2)
  auto r = integrate(kSqrt2, kRoot2, kp({{1}}), kp({{-2}, {}, {1}}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->numerator.empty());
  EXPECT_EQ(r->denominator, kp({{1}}));
  ASSERT_EQ(r->logs.size(), 2u);
  // A log entry is a coefficient and a pole, not the polynomial x − pole. At √2 the residue is
  // 1/(2√2) = √2/4, stored as {0, 1/4}.
  EXPECT_EQ(r->logs[0], (std::pair<KElem, KElem>{{0, q(1, 4)}, {0, 1}}));
  EXPECT_EQ(r->logs[1], (std::pair<KElem, KElem>{{0, q(-1, 4)}, {0, -1}}));

  // x² − (3 + 2√2) has the roots ±(1 + √2), found from √Δ = 2 + 2√2.
  auto roots = kpoly_roots_in_field(kSqrt2, kp({{-3, -2}, {}, {1}}), kRoot2);
  // Here Δ = 4(3 + 2√2), so halving ±√Δ gives ±(1 + √2). The comparison also fixes the order,
  // positive root first.
  ASSERT_TRUE(roots && *roots);
  EXPECT_EQ(**roots, (std::vector<KElem>{{1, 1}, {-1, -1}}));

  // x/(x − √2) = 1 + √2/(x − √2), and a common factor cancels first.
  r = integrate(kSqrt2, kRoot2, kp({{}, {1}}), kp({{0, -1}, {1}}));
  ASSERT_TRUE(r);
  // The polynomial part 1 integrates to x, which is returned over the denominator 1 beside the
  // logarithm.
  EXPECT_EQ(r->numerator, kp({{}, {1}}));
  EXPECT_EQ(r->logs, (std::vector<std::pair<KElem, KElem>>{{{0, 1}, {0, 1}}}));
  r = integrate(kSqrt2, kRoot2, kp({{-1}, {1}}), kSqrt2.poly_mul(kp({{-1}, {1}}), kp({{0, -1}, {1}})));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->logs, (std::vector<std::pair<KElem, KElem>>{{{1}, {0, 1}}}));
}

TEST(NumberFieldIntegration, HermiteReductionOverK) {
  // 1/(x − √2)² = d/dx(−1/(x − √2)), no logarithm.
  auto r = integrate(kSqrt2, kRoot2, kp({{1}}), kp({{2}, {0, -2}, {1}}));
  // The input denominator is the expanded square x² − 2√2·x + 2, so the repeated factor has to be
  // found.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->numerator, kp({{-1}}));
  EXPECT_EQ(r->denominator, kp({{0, -1}, {1}}));
  EXPECT_TRUE(r->logs.empty());
  // 1/(x²(x − 1)) = d/dx(1/x) + 1/(x² − x)
  auto h = k_hermite_reduce(kSqrt2, kp({{1}}), kp({{}, {}, {-1}, {1}}));
  ASSERT_TRUE(h);
  // The terms are the parts already integrated; numerator and denominator hold the remaining
  // integrand, whose denominator x² − x is squarefree.
  ASSERT_EQ(h->terms.size(), 1u);
  EXPECT_EQ(h->terms[0].numerator, kp({{1}}));
  EXPECT_EQ(h->terms[0].denominator, kp({{}, {1}}));
  EXPECT_EQ(h->numerator, kp({{1}}));
  EXPECT_EQ(h->denominator, kp({{}, {-1}, {1}}));
  // A squarefree denominator is left as it is.
  h = k_hermite_reduce(kSqrt2, kp({{1}}), kp({{-2}, {}, {1}}));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->terms.empty());
  EXPECT_EQ(h->denominator, kp({{-2}, {}, {1}}));
}

TEST(NumberFieldIntegration, OneFieldForTwoSquareRoots) {
  // Q(√2, i) = Q(ζ) with ζ⁴ = −1 (√2 = ζ − ζ³, i = ζ²): x⁴ + 1 splits there,
  // so 1/(x⁴ + 1) is four logarithms c·log(x − ζ^k) with c = −ζ^k/4.
  const NumberField k{{1, 0, 0, 0, 1}};
  auto r = integrate(k, AlgebraicGenerator{1, 0}, kp({{1}}), kp({{1}, {}, {}, {}, {1}}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->logs.size(), 4u);
  // At a pole p the residue is 1/(4p³) = p/(4p⁴) = −p/4, since p⁴ = −1. Testing this relation
  // leaves the order of the four poles open.
  for (const auto& [c, p] : r->logs) EXPECT_EQ(c, k.mul(p, k.from_rational(q(-1, 4))));
  // With a generator that is not a square root, a quadratic part is split the same way.
  r = integrate(k, AlgebraicGenerator{1, 0}, kp({{1}}), kp({{1}, {}, {1}}));  // 1/(x² + 1), i = ζ²
  ASSERT_TRUE(r);
  EXPECT_EQ(r->logs.size(), 2u);
}

TEST(NumberFieldIntegration, DeclinesOutsideTheField) {
  for (const KPoly& d : {kp({{1}, {}, {1}}), kp({{-2}, {}, {}, {1}}), kp({{1}, {1}})}) {
    const bool polynomial_part_only = d.size() == 2;
    // The integrator is called directly because the helper merges an error with a decline, and
    // this test must tell them apart.
    auto r = k_rational_integrate(kSqrt2, kRoot2, polynomial_part_only ? d : kp({{1}}), d);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // x² + 1 and x³ − 2 have no roots in Q(√2); d/d is no proper fraction
  }
  auto zero = k_rational_integrate(kSqrt2, kRoot2, kp({{1}}), kp({{}}));
  ASSERT_FALSE(zero);
  EXPECT_EQ(std::get<errors::CodedError>(zero.error()).code, "E-INT-002");
  // Q[t]/(t²) is no field: declined, never divided by.
  auto degenerate = k_rational_integrate(NumberField{{0, 0, 1}}, AlgebraicGenerator{0, 0}, kp({{1}}),
                                         kp({{-2}, {}, {1}}));
  ASSERT_TRUE(degenerate);
  EXPECT_FALSE(*degenerate);
  // The same integrand succeeds in the first test, so the cancel alone causes the error. It is
  // cleared before the assertions, which may leave the test early.
  request_cancel();
  auto stopped = k_rational_integrate(kSqrt2, kRoot2, kp({{1}}), kp({{-2}, {}, {1}}));
  clear_cancel();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(std::get<BudgetError>(stopped.error()).code(), "E-BUDGET-003");
}

TEST(NumberFieldIntegration, ExpressionsToFractions) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId root2 = pool.func("sqrt", {pool.integer_i32(2)});
  // The table says which expressions stand for field elements; sqrt(3) has no entry, so it is
  // declined below.
  const KTable table{{root2, {0, 1}}};
  auto conv = [&](ExprId e) { return expr_to_kx_fraction(e, x, table, kSqrt2, pool); };
  auto pair_of = [&](ExprId e) {
    auto r = conv(e);
    EXPECT_TRUE(r && *r);
    // An empty pair on failure makes the comparison fail without dereferencing a missing fraction.
    return r && *r ? std::pair{(*r)->num, (*r)->den} : std::pair<KPoly, KPoly>{};
  };
  const ExprId inv_x = pool.pow(x, pool.integer_i32(-1));
  struct Case { ExprId e; KPoly num, den; };
  // Sums are cross-multiplied and not reduced: 1/x + 1·(1/x) is expected as 2x/x², not 2/x. The
  // integer 2⁶⁴ checks that constants beyond 64 bits stay exact.
  const std::vector<Case> cases = {
      {x, kp({{}, {1}}), kp({{1}})},
      {root2, kp({{0, 1}}), kp({{1}})},
      {pool.rational_i32(3, 4), kp({{q(3, 4)}}), kp({{1}})},
      {pool.integer(BigInt{mpz_class("18446744073709551616")}), kp({{mpq_class("18446744073709551616")}}), kp({{1}})},
      {pool.add({x, inv_x}), kp({{1}, {}, {1}}), kp({{}, {1}})},
      {pool.add({inv_x, pool.mul({pool.integer_i32(1), inv_x})}), kp({{}, {2}}), kp({{}, {}, {1}})},
      {pool.pow(x, pool.integer_i32(0)), kp({{1}}), kp({{1}})},
      {pool.pow(x, pool.integer_i32(-2)), kp({{1}}), kp({{}, {}, {1}})},
      {pool.pow(pool.add({x, pool.mul({pool.integer_i32(-1), root2})}), pool.integer_i32(2)),
       kp({{2}, {0, -2}, {1}}), kp({{1}})},
  };
  for (const auto& c : cases) EXPECT_EQ(pair_of(c.e), (std::pair{c.num, c.den}));
  // Other shapes are absent; sizes and zero denominators are coded refusals.
  for (ExprId e : {pool.pow(x, pool.rational_i32(1, 2)), pool.func("sqrt", {pool.integer_i32(3)}),
                   pool.add({x, pool.symbol("y", Domain::Real)})}) {
    auto r = conv(e);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // The exponent is 2³² + 2, which would pass as 2 if it were cut to 32 bits; it must be refused
  // instead.
  auto big = conv(pool.pow(x, pool.integer(BigInt{mpz_class("4294967298")})));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code, "E-INT-001");
  // The base is √2 − √2 = 0, so the exponent −1 would put zero in the denominator.
  auto zero = conv(pool.pow(pool.add({root2, pool.mul({pool.integer_i32(-1), root2})}), pool.integer_i32(-1)));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code, "E-INT-002");
  // From expression to antiderivative: 1/(x² − 2) read over Q(√2).
  auto f = pair_of(pool.pow(pool.add({pool.pow(x, pool.integer_i32(2)), pool.integer_i32(-2)}), pool.integer_i32(-1)));
  auto r = integrate(kSqrt2, kRoot2, f.first, f.second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->logs.size(), 2u);
  const KFrac sum = kfrac_add(kSqrt2, {kp({{1}}), kp({{}, {1}})}, {kp({{1}}), kp({{}, {1}})});
  EXPECT_EQ(sum.num, kp({{}, {2}}));
  EXPECT_EQ(sum.den, kp({{}, {}, {1}}));
}

}  // namespace
