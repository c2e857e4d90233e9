// Determinants, decompositions and canonical forms: routes cross-checked,
// results multiplied back, refusals coded, budgets honoured.
#include "fixture.hpp"

#include <random>

#include "eval/evaluate.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/smith_form.hpp"
#include "matrix/zero_test.hpp"

using namespace quorvane;
using normal_form::RatUniPoly;

namespace {

class LinearAlgebraTest : public mtest::MatrixFixture {
 protected:
  // Every entry of a − b vanishes.
  bool same(const Matrix& a, const Matrix& b) {
    // Shapes that cannot be subtracted count as different, and so does an entry whose zero test
    // stays undecided.
    auto d = Matrix::sub(a, b, p);
    if (!d) return false;
    for (ExprId e : d->entries)
      if (entry_zero_test(p, e) != ZeroVerdict::Zero) return false;
    return true;
  }
  Matrix mul(const Matrix& a, const Matrix& b) { return *Matrix::multiply(a, b, p); }
  // Coefficients are listed from the constant term upwards: {-1, 1} is x − 1. The zero polynomial
  // has no coefficients.
  RatUniPoly poly(std::vector<long> c) {
    RatUniPoly r;
    for (long v : c) r.coeffs.push_back(mpq_class(v));
    return RatUniPoly::trim(r);
  }
};

TEST_F(LinearAlgebraTest, BerkowitzAndBareissAgreeWithFlint) {
  // The fixed seed makes every run test the same 40 matrices, with sizes cycling from 1 to 6.
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> d(-9, 9);
  for (int trial = 0; trial < 40; ++trial) {
    const size_t n = 1 + trial % 6;
    std::vector<std::vector<long>> rows(n, std::vector<long>(n));
    for (auto& r : rows)
      for (long& v : r) v = d(rng);
    const Matrix m = Mi(rows);
    auto grid = *rational_grid(m, p);
    const std::vector<mpq_class> flint = rational_charpoly(FmpqMat(grid, n));
    const auto polys = *atom_polys(m, p);
    const auto berkowitz = *atom_charpoly(polys, n);
    // The two coefficient lists run in opposite directions, hence the index n − i. Text is
    // compared because equal numbers may be held in different kinds of node.
    for (size_t i = 0; i <= n; ++i) EXPECT_EQ(text(berkowitz[n - i].to_expr(p)), mpq_class(flint[i]).get_str());
    const ExprId bareiss = atom_det(polys, n)->to_expr(p);
    EXPECT_EQ(text(bareiss), text(*matrix_det(m, p)));
  }
}

TEST_F(LinearAlgebraTest, SymbolicDeterminantAndInverse) {
  // Vandermonde in x, y, 2: (y − x)(2 − x)(2 − y).
  const Matrix v = M({{I(1), x, p.pow(x, I(2))}, {I(1), y, p.pow(y, I(2))}, {I(1), I(2), I(4)}});
  const ExprId expected = p.mul({p.add({y, p.mul({I(-1), x})}), p.add({I(2), p.mul({I(-1), x})}),
                                 p.add({I(2), p.mul({I(-1), y})})});
  // Subtracting the product and testing for zero avoids depending on the form in which the
  // determinant comes out.
  EXPECT_EQ(entry_zero_test(p, p.add({*matrix_det(v, p), p.mul({I(-1), expected})})), ZeroVerdict::Zero);
  // v·v⁻¹ = I at exact sample points (sums of rational functions need not simplify to 1).
  const Matrix check = *Matrix::sub(mul(v, *matrix_inverse(v, p)), Matrix::identity(3, p), p);
  // Neither sample has x = y, x = 2 or y = 2, where the determinant vanishes and the inverse does
  // not exist.
  for (auto [xs, ys] : {std::pair{mpq_class(3, 7), mpq_class(5, 11)}, std::pair{mpq_class(-4), mpq_class(9, 2)}})
    for (ExprId e : check.entries) EXPECT_EQ(*eval_exact(e, p, {{x, xs}, {y, ys}}), 0);
  // A determinant that simplifies to zero is singular, and the record is left empty.
  auto singular = matrix_inverse(M({{x, x}, {x, x}}), p);
  ASSERT_FALSE(singular);
  // With an undecided entry still on record this call would report E-MAT-004, so the code also
  // shows that none was left behind.
  EXPECT_EQ(singular.error().coded_taking_record().code, "E-MAT-003");
}

TEST_F(LinearAlgebraTest, DecompositionsMultiplyBack) {
  // Eliminating the first column leaves 1 and 3 as candidates for the second pivot. The larger, 3,
  // is taken, which swaps the last two rows and gives the permutation {0, 2, 1}.
  const Matrix a = Mi({{2, 0, 0}, {2, 1, 0}, {0, 3, 1}});
  const LuFactors lu = *lu_decompose(a, p);
  EXPECT_EQ(lu.perm, (std::vector<size_t>{0, 2, 1}));
  Matrix pa = a;
  // perm[i] names the row of a that ends up at position i, so l·u must equal the permuted matrix,
  // not a itself.
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) pa.entries[i * 3 + j] = a.at(lu.perm[i], j);
  EXPECT_TRUE(same(mul(lu.l, lu.u), pa));
  // Worked by hand: √4 = 2, then 2/2 = 1, then √(5 − 1) = 2.
  const Matrix s = Mi({{4, 2}, {2, 5}});
  EXPECT_EQ(text(*cholesky_decompose(s, p)), "[[2, 0], [1, 2]]");
  // A positive pivot that is not a square gets its root, never a refusal.
  const Matrix two = *cholesky_decompose(Mi({{2}}), p);
  EXPECT_EQ(text(two), "[[sqrt(2)]]");
  // The second pivot of the first matrix is 1 − 4 = −3, the next has pivot 0, and the last is not
  // symmetric. One error kind covers these three causes.
  for (const auto& bad : {Mi({{1, 2}, {2, 1}}), Mi({{0}}), Mi({{4, 7}, {2, 5}})})
    EXPECT_EQ(cholesky_decompose(bad, p).error().kind, LinearAlgebraErrorKind::NotPositiveDefinite);
  // The third column is twice the first plus three times the second, so nothing is left to
  // normalise and the last row of r is zero.
  const Matrix b = Mi({{1, 0, 2}, {0, 1, 3}});
  auto [q, r] = *qr_decompose(b, p);
  EXPECT_TRUE(same(mul(q, r), b));
  EXPECT_EQ(text(r), "[[1, 0, 2], [0, 1, 3], [0, 0, 0]]");
}

TEST_F(LinearAlgebraTest, CanonicalFormsAreVerifiedSimilarities) {
  // In order: distinct eigenvalues, a repeated one that still diagonalises, a single block of size
  // three, a nilpotent matrix, and eigenvalues 1, 2, 4, 4 with a block of size two for 4.
  const std::vector<std::vector<std::vector<long>>> table = {
      {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}},
      {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 3}},
      {{2, 1, 0}, {0, 2, 1}, {0, 0, 2}},
      {{0, 1}, {0, 0}},
      {{5, 4, 2, 1}, {0, 1, -1, -1}, {-1, -1, 3, 0}, {1, 1, -1, 2}},
  };
  for (const auto& rows : table) {
    const Matrix a = Mi(rows);
    auto [pc, c] = *rational_canonical_form(a, p);
    // Testing a·P = P·C needs no inverse, but P = 0 would pass it too. The determinant check rules
    // that out.
    EXPECT_TRUE(same(mul(a, pc), mul(pc, c))) << text(a);
    EXPECT_EQ(entry_zero_test(p, *matrix_det(pc, p)), ZeroVerdict::NonZero) << text(a);
    auto [pj, j] = *jordan_form(a, p);
    EXPECT_TRUE(same(mul(a, pj), mul(pj, j))) << text(a);
    EXPECT_EQ(entry_zero_test(p, *matrix_det(pj, p)), ZeroVerdict::NonZero) << text(a);
  }
  // The rational canonical form of diag(2, 1, 1, 3) has invariant factors x − 1 and (x − 1)(x − 2)(x − 3).
  auto [pc, c] = *rational_canonical_form(Mi(table[1]), p);
  // The cubic expands to x³ − 6x² + 11x − 6, and its negated lower coefficients 6, −11, 6 form the
  // last column of the second block. The factor x − 1 is the leading 1×1 block.
  EXPECT_EQ(text(c), "[[1, 0, 0, 0], [0, 0, 0, 6], [0, 1, 0, -11], [0, 0, 1, 6]]");
}

TEST_F(LinearAlgebraTest, MinimalPolynomialIsMonicAndCheap) {
  EXPECT_EQ(text(minimal_polynomial(M({{p.rational_i32(1, 2)}}), p)->first).find("-1/2") != std::string::npos, true);
  // diag(1..30): the exponents are lowered factor by factor, not enumerated.
  std::vector<std::vector<long>> rows(30, std::vector<long>(30, 0));
  // Thirty distinct eigenvalues force a minimal polynomial of degree 30, which the text shows as
  // ^30.
  for (size_t i = 0; i < 30; ++i) rows[i][i] = long(i + 1);
  auto [mp, lambda] = *minimal_polynomial(Mi(rows), p);
  EXPECT_NE(text(mp).find("^30"), std::string::npos);
  // A symbolic matrix with a rational characteristic polynomial.
  auto [nil, l2] = *minimal_polynomial(M({{I(0), x}, {I(0), I(0)}}), p);
  // The matrix is nonzero but its square is zero, so the answer is λ², whatever x stands for.
  EXPECT_EQ(nil, p.pow(l2, I(2)));
}

TEST_F(LinearAlgebraTest, CubicRootsAreConsistent) {
  // λ³ + λ + 1 (p > 0): Cardano with v = −p/(3u); each root was checked against the cubic.
  auto roots = cubic_factor_roots({mpz_class(1), mpz_class(1), mpz_class(0), mpz_class(1)}, p);
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->size(), 3u);
  // λ³ − 3λ + 1 has three real roots, and the arccosine form expresses them without complex
  // intermediates.
  auto trig = cubic_factor_roots({mpz_class(1), mpz_class(-3), mpz_class(0), mpz_class(1)}, p);
  ASSERT_TRUE(trig);
  EXPECT_NE(text((*trig)[0]).find("acos"), std::string::npos);
  // The eigenvalues are −1 and 3, with −1 first. It is held as a rational node, so the expectation
  // interns one directly.
  EXPECT_EQ(eigenvals(Mi({{1, 2}, {2, 1}}), p)->front().value, p.intern(node::Rational{BigRat(mpq_class(-1))}));
  // This is the companion matrix of λ⁴ + 2, which does not factor over the rationals.
  auto quartic = eigenvals(Mi({{0, 0, 0, -2}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), p);
  EXPECT_EQ(quartic.error().display(),
            "characteristic polynomial has an irreducible factor of degree 4; closed-form eigenvalues are only "
            "available up to degree 3");
}

TEST_F(LinearAlgebraTest, PolynomialArithmeticAndSmithForm) {
  // x² + 1 = (x + 1)(x − 1) + 2.
  auto [q, r] = RatUniPoly::divrem(poly({1, 0, 1}), poly({-1, 1}));
  EXPECT_EQ(q, poly({1, 1}));
  EXPECT_EQ(r, poly({2}));
  // The gcd is normalised to be monic: ½·(2 + 2x) − ¼·(4x) = 1.
  auto [s, t, g] = RatUniPoly::xgcd(poly({2, 2}), poly({0, 4}));
  EXPECT_EQ(s.coeffs, std::vector<mpq_class>{mpq_class(1, 2)});
  EXPECT_EQ(t.coeffs, std::vector<mpq_class>{mpq_class(-1, 4)});
  EXPECT_EQ(g, poly({1}));
  struct Case {
    normal_form::PolyGrid grid;
    std::vector<RatUniPoly> diagonal;
  };
  const RatUniPoly X = poly({0, 1});
  // Diagonal entries are monic and each divides the next: 4 − 2x² becomes x² − 2, and the coprime
  // x and x + 1 become 1 and x² + x. A zero entry moves to the end, and a 1×3 grid has one entry,
  // the gcd of its row.
  const std::vector<Case> cases = {
      {{{poly({4, 0, -2})}}, {poly({-2, 0, 1})}},
      {{{X, {}}, {{}, poly({1, 1})}}, {poly({1}), poly({0, 1, 1})}},
      {{{X, poly({1})}, {{}, X}}, {poly({1}), poly({0, 0, 1})}},
      {{{{}, {}}, {{}, X}}, {X, {}}},
      {{{{}, X, poly({0, 0, 1})}}, {X}},
  };
  for (const Case& c : cases) EXPECT_EQ(*normal_form::smith_diagonal(c.grid), c.diagonal);
}

TEST_F(LinearAlgebraTest, SpentBudgetIsReportedNotAVerdict) {
  std::vector<std::vector<ExprId>> rows(8, std::vector<ExprId>(8));
  // Powers of different sums in x keep the elimination from finishing within the tiny limit set
  // below.
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 8; ++j) rows[i][j] = p.pow(p.add({x, I(long(i + j))}), I(long(1 + (i * j) % 3)));
  const Matrix m = M(rows);
  push_budget(Budget{uint64_t(3), std::nullopt, std::nullopt});
  auto det = matrix_det(m, p);
  auto rank = matrix_rank(m, p);
  auto charpoly = characteristic_polynomial(m, p);
  // The budget is removed before the first assertion, because a failing ASSERT leaves the test at
  // once and would keep the limit in force for later tests.
  pop_budget();
  ASSERT_FALSE(det);
  EXPECT_EQ(det.error().coded().code, "E-BUDGET-002");
  // An exhausted rank computation must be an error; a number here would pass for a real rank.
  ASSERT_FALSE(rank);
  EXPECT_EQ(rank.error().coded().code, "E-BUDGET-002");
  ASSERT_FALSE(charpoly);
  EXPECT_TRUE(charpoly.error().budget.has_value());
}

}  // namespace
