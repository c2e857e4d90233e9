/*
 * Checks resultants and subresultant sequences against two independent references. Small random
 * polynomials are compared with the determinant of their Sylvester matrix, computed here, and
 * larger integer ones with FLINT's own resultant. The random inputs travel as coefficient lists
 * and become expressions only for the symbolic calls. Fixed cases then cover errors, the order and
 * ending of the sequences, and the exact division helpers.
 */
#include <gtest/gtest.h>

#include <random>

#include "kernel/display.hpp"
#include "poly/resultant.hpp"
#include "poly/resultant_modular.hpp"
#include "poly/unipoly.hpp"

using namespace quorvane;

namespace {

// Determinant of the Sylvester matrix by fraction-free (Bareiss) elimination.
mpz_class sylvester_resultant(const std::vector<mpz_class>& a, const std::vector<mpz_class>& b) {
  // Both lists run from the constant upwards, need a nonzero last entry, and at least one degree
  // must be positive, since the code reads the last row of an N by N matrix.
  const size_t m = a.size() - 1, n = b.size() - 1, N = m + n;
  std::vector<std::vector<mpz_class>> M(N, std::vector<mpz_class>(N, 0));
  // Fills n shifted rows with a and then m rows with b, highest coefficient first. For x - 2 and x
  // - 3 the rows are (1, -2) and (1, -3), so the determinant is -1, the value of x - 3 at 2.
  for (size_t r = 0; r < n; ++r)
    for (size_t k = 0; k <= m; ++k) M[r][r + k] = a[m - k];
  for (size_t r = 0; r < m; ++r)
    for (size_t k = 0; k <= n; ++k) M[n + r][r + k] = b[n - k];
  mpz_class prev = 1;
  int sign = 1;
  for (size_t k = 0; k + 1 < N; ++k) {
    // A zero pivot is replaced by a lower row, and each swap flips the sign of the determinant. If
    // the whole column below is zero, so is the determinant.
    if (M[k][k] == 0) {
      size_t piv = k + 1;
      while (piv < N && M[piv][k] == 0) ++piv;
      if (piv == N) return 0;
      std::swap(M[k], M[piv]);
      sign = -sign;
    }
    // Dividing by the previous pivot leaves no remainder in this scheme, so integer division is
    // exact and the entries grow far less than without it.
    for (size_t i = k + 1; i < N; ++i)
      for (size_t j = k + 1; j < N; ++j) M[i][j] = (M[i][j] * M[k][k] - M[i][k] * M[k][j]) / prev;
    prev = M[k][k];
  }
  return sign * M[N - 1][N - 1];
}

class Resultants : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId pw(ExprId b, int64_t e) { return p.pow(b, i(e)); }
  ExprId expr_of(const std::vector<mpz_class>& c) { return UniPoly(FmpzPoly::from_coefficients(c), x).to_expr(p); }
};

TEST_F(Resultants, MatchesSylvesterDeterminantOnRandomPolys) {
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> coef(-9, 9), deg(1, 5);
  for (int trial = 0; trial < 60; ++trial) {
    // The leading coefficient is redrawn until nonzero, so the list length gives the true degree
    // that the matrix size relies on.
    auto gen = [&] {
      std::vector<mpz_class> c(size_t(deg(rng)) + 1);
      for (auto& v : c) v = coef(rng);
      while (c.back() == 0) c.back() = coef(rng);
      return c;
    };
    auto a = gen(), b = gen();
    auto r = resultant(expr_of(a), expr_of(b), x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, p.integer(BigInt(sylvester_resultant(a, b)))) << trial;
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0].rule, "Resultant");

    auto s = subresultant_prs(expr_of(a), expr_of(b), x, p);
    ASSERT_TRUE(s);
    auto last = UniPoly::from_symbolic(s->first.back(), x, p);
    auto ua = UniPoly::from_symbolic(expr_of(a), x, p), ub = UniPoly::from_symbolic(expr_of(b), x, p);
    auto g = UniPoly::gcd(*ua, *ub);
    // The last subresultant is a multiple of the gcd of the inputs; of degree 0 it is ± the resultant.
    EXPECT_EQ(last->degree(), g->degree()) << trial;
    if (g->degree() == 0) {
      EXPECT_EQ(abs(last->leading_coeff()), abs(sylvester_resultant(a, b))) << trial;
    }
    // A zero pseudo-remainder shows that the gcd divides the last entry, which equal degrees alone
    // would not prove.
    EXPECT_TRUE(UniPoly::pseudo_divrem(*last, *g)->second.is_zero());
  }
}

// Every size goes prime by prime up to the norm bound; FLINT's own resultant is the reference.
TEST(IntegerResultant, PrimeByPrimeAgreesWithFlint) {
  std::mt19937_64 rng(7);
  const mpz_class first_prime = 4611686018427388039_mpz;  // the first prime the loop takes
  struct Case { size_t la, lb; int bits; mpz_class lead; };
  // Sizes are coefficient counts, and the lead is forced on a only. The third case uses a multiple
  // of the first prime, so its leading coefficient vanishes modulo that prime and the degree drops
  // there. The cases with la = 1 make a a nonzero constant.
  for (const Case& c : {Case{200, 150, 200, 1}, Case{300, 2, 64, -1}, Case{120, 121, 300, first_prime * 3},
                        Case{1, 400, 500, 7}, Case{1, 1, 5, 3}, Case{3, 2, 10, 1}, Case{6, 5, 2, -1}}) {
    gmp_randclass g(gmp_randinit_default);
    g.seed(rng());
    auto gen = [&](size_t len, bool with_lead) {
      std::vector<mpz_class> v(len);
      for (auto& x : v) x = mpz_class(g.get_z_bits(c.bits)) - (mpz_class(1) << (c.bits - 1));
      if (with_lead) v.back() = c.lead;
      return FmpzPoly::from_coefficients(v);
    };
    const FmpzPoly a = gen(c.la, true), b = gen(c.lb, false);
    Fmpz want;
    fmpz_poly_resultant(want.get(), a.get(), b.get());
    EXPECT_TRUE(fmpz_equal(integer_resultant(a, b).get(), want.get())) << c.la << "x" << c.lb;
  }
  // A zero operand gives resultant 0, here through an empty coefficient list.
  EXPECT_TRUE(fmpz_is_zero(integer_resultant(FmpzPoly::from_coefficients({}), FmpzPoly::from_coefficients({1, 2})).get()));
}

TEST_F(Resultants, ClassicCasesAndErrors) {
  ExprId circle = p.add({pw(x, 2), pw(y, 2), i(-1)});
  // Eliminating y puts y = x into the circle, which leaves 2x^2 - 1. The other symbol may stay in
  // the inputs.
  auto r = resultant(circle, p.add({y, p.mul({i(-1), x})}), y, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, p.add({i(-1), p.mul({i(2), pw(x, 2)})}));
  EXPECT_EQ(r->steps[0].before, circle);
  auto bad = resultant(x, p.mul({p.rational_i32(1, 2), x}), x, p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "not a polynomial: non-integer coefficient (rational or float) in polynomial");
  EXPECT_EQ(bad.error().code(), "E-RES-001");
  bad = resultant(p.func("sin", {y}), x, x, p);
  ASSERT_FALSE(bad);
  // The conversion error is kept inside the resultant error, so a caller can still see which kind
  // of input was refused.
  EXPECT_EQ(bad.error().conversion->variant, ConversionErrorKind::FunctionInPolynomial);

  auto seq = [&](ExprId a, ExprId b) { return subresultant_prs(a, b, x, p)->first; };
  ExprId x2p1 = p.add({pw(x, 2), i(1)});
  // The operand of higher degree comes first whichever way the two are passed, and the sequence
  // ends in a nonzero constant when they share no factor.
  EXPECT_EQ(seq(x, x2p1), (std::vector<ExprId>{x2p1, x, i(1)}));
  EXPECT_EQ(seq(x2p1, x), (std::vector<ExprId>{x2p1, x, i(1)}));
  ExprId x2m1 = p.add({pw(x, 2), i(-1)}), xm1 = p.add({x, i(-1)});
  // x - 1 divides x^2 - 1, so the sequence stops there and the zero remainder is not listed. A
  // zero passed as an operand is listed, as checked below.
  EXPECT_EQ(seq(x2m1, xm1), (std::vector<ExprId>{x2m1, xm1}));
  EXPECT_EQ(seq(x2m1, i(3)), (std::vector<ExprId>{x2m1, i(3)}));
  EXPECT_EQ(seq(x2m1, i(0)), (std::vector<ExprId>{x2m1, i(0)}));
  // Unlike resultant, the sequence accepts x as the only symbol.
  auto multi = subresultant_prs(p.mul({x, y}), x, x, p);
  ASSERT_FALSE(multi);
  EXPECT_EQ(multi.error().message(), "not a polynomial: unexpected free symbol 'y' in polynomial expression");
  EXPECT_EQ((ResultantErrorKind{ResultantErrorKind::FlintFailure, std::nullopt}).message(),
            "FLINT resultant computation failed (E-RES-003)");

  auto fp = [](const std::vector<mpz_class>& c) { return FmpzPoly::from_coefficients(c); };
  EXPECT_FALSE(prs_pseudo_remainder(fp({1, 2}), fp({})));
  // A dividend of lower degree than the divisor comes back unchanged, with no scaling.
  EXPECT_EQ(*prs_pseudo_remainder(fp({1, 2}), fp({1, 2, 3})), fp({1, 2}));
  // The full power of lc(b) even where the division skips a zero coefficient:
  // 3^3 · (x^4 + 1) mod (3x^2 + 1) = 27 · (1/9 + 1).
  EXPECT_EQ(*prs_pseudo_remainder(fp({1, 0, 0, 0, 1}), fp({1, 0, 3})), fp({30}));
  // The scale is 2^(3 - 1 + 1) = 8, and 7x^3 + 5 leaves 5 modulo 2x, so the result is 8 * 5 = 40.
  EXPECT_EQ(*prs_pseudo_remainder(fp({5, 0, 0, 7}), fp({0, 2})), fp({40}));
  EXPECT_FALSE(prs_exact_divide(fp({2, 4}), 0));
  // Each coefficient must divide evenly: 2 does, 3 does not, so nothing is returned. A zero
  // divisor is refused in the same way.
  EXPECT_FALSE(prs_exact_divide(fp({2, 3}), 2));
}

}  // namespace
