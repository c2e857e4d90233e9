// The matrix record, the zero test, the rational grid and the error values.
#include "fixture.hpp"

#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/radical_zero_test.hpp"
#include "matrix/zero_test.hpp"

using namespace quorvane;
using mtest::MatrixFixture;

namespace {

class MatrixTest : public mtest::MatrixFixture {
 protected:
  ExprId n = p.symbol("n", Domain::Integer);
};

TEST_F(MatrixTest, ShapeErrorsCarryTheirTexts) {
  // The first row fixes the expected width. from_rows is called directly since the fixture's
  // helper unwraps its result.
  auto ragged = Matrix::from_rows({{x, x}, {x}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().display(), "dimension mismatch: expected 2 columns, got 1");
  EXPECT_EQ(ragged.error().coded().code, "E-MAT-001");
  // Both matrices hold six entries, so the check has to compare shapes and not entry counts.
  const Matrix a = M({{x, x, x}, {x, x, x}}), b = Matrix::transpose(a);
  EXPECT_EQ(Matrix::add(a, b, p).error().display(), "dimension mismatch: 2×3 vs 3×2");
  EXPECT_EQ(Matrix::sub(a, b, p).error().display(), "dimension mismatch: 2×3 vs 3×2");
  EXPECT_EQ(Matrix::multiply(a, M({{x, x}, {x, x}}), p).error().display(),
            "dimension mismatch: cannot multiply 2×3 by 2×2");
}

TEST_F(MatrixTest, EmptyShapesAndProducts) {
  EXPECT_EQ(text(*Matrix::from_rows({})), "[]");
  // Two rows without entries still count as rows, and transposing must keep that 2 as a column
  // count although no row remains to show it.
  const Matrix two_by_zero = *Matrix::from_rows({{}, {}});
  EXPECT_EQ(text(two_by_zero), "[[], []]");
  EXPECT_EQ(Matrix::transpose(two_by_zero).rows, 0u);
  EXPECT_EQ(Matrix::transpose(two_by_zero).cols, 2u);
  // (2×0)·(0×2) is 2×2, and each entry is an empty sum, hence the integer 0.
  const Matrix zeros = *Matrix::multiply(two_by_zero, Matrix::transpose(two_by_zero), p);
  EXPECT_EQ(zeros.entries, std::vector<ExprId>(4, I(0)));
  // Inner dimension 1: the single product, no sum node.
  const Matrix outer = *Matrix::multiply(M({{x}}), M({{I(3)}}), p);
  EXPECT_EQ(outer.entries[0], p.mul({x, I(3)}));
  EXPECT_EQ(Matrix::identity(2, p).entries, (std::vector<ExprId>{I(1), I(0), I(0), I(1)}));
  // x − x stays a canonical sum until simplified.
  const Matrix d = *Matrix::sub(M({{x}}), M({{x}}), p);
  EXPECT_NE(d.entries[0], I(0));
  EXPECT_EQ(Matrix::simplify(d, p).entries[0], I(0));
}

TEST_F(MatrixTest, BuildersKeepRationalNodesAndBlockPositions) {
  // The builder makes a rational node even for a whole number. It prints like the integer 3 but
  // has another id, so code that compares ids sees two values.
  const Matrix c = column_matrix_from_rationals({mpq_class(3)}, p);
  EXPECT_NE(c.entries[0], I(3));
  EXPECT_EQ(text(c.entries[0]), "3");
  const Matrix b = block_diagonal({Mi({{1, 2}, {3, 4}}), Mi({{5}})}, p);
  EXPECT_EQ(text(b), "[[1, 2, 0], [3, 4, 0], [0, 0, 5]]");
  const Matrix s = shifted_matrix(M({{x, I(1)}, {I(2), x}}), n, p);
  // Off-diagonal entries pass through untouched; the diagonal becomes xᵢᵢ − n, built as a sum with
  // −1·n.
  EXPECT_EQ(s.at(0, 1), I(1));
  EXPECT_EQ(s.at(0, 0), p.add({x, p.mul({I(-1), n})}));
}

TEST_F(MatrixTest, ZeroTestVerdicts) {
  const ExprId pi = p.symbol("pi", Domain::Real);
  struct Case {
    ExprId e;
    ZeroVerdict v;
  };
  // NonZero means not identically zero: x − 1 vanishes at x = 1 and still gets that verdict. Zero,
  // by contrast, claims an identity, as for sin² + cos² − 1.
  const Case cases[] = {
      {I(0), ZeroVerdict::Zero},
      {p.float_(53, 0.0), ZeroVerdict::Zero},
      {R(1, 3), ZeroVerdict::NonZero},
      {p.func("exp", {x}), ZeroVerdict::NonZero},
      {p.add({x, I(-1)}), ZeroVerdict::NonZero},
      {p.add({n, I(-7)}), ZeroVerdict::NonZero},  // first integer sample is 7: decided in a later pass
      {p.add({p.pow(p.func("sin", {x}), I(2)), p.pow(p.func("cos", {x}), I(2)), I(-1)}), ZeroVerdict::Zero},
      {p.add({pi, I(-3)}), ZeroVerdict::NonZero},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_zero_test(p, c.e), c.v) << text(c.e);
  // The structural stage proves a product with a zero factor zero without simplifying it first.
  EXPECT_EQ(zero_test_core(p, p.intern(node::Mul{{x, I(0)}}), 0), ZeroVerdict::Zero);
  // log 2 + log 3 − log 6 vanishes, but nothing here can prove it.
  const auto ln = [&](int k) { return p.func("log", {I(k)}); };
  EXPECT_EQ(entry_zero_test(p, p.add({ln(2), ln(3), p.mul({I(-1), ln(6)})})), ZeroVerdict::Undecided);
}

TEST_F(MatrixTest, RadicalsOfRationalsAreDecidedExactly) {
  const auto sq = [&](ExprId e) { return p.func("sqrt", {e}); };
  // root(b, k, m) stands for b to the power k/m.
  const auto root = [&](int b, int k, int m) { return p.pow(I(b), R(k, m)); };
  const auto minus = [&](ExprId a, ExprId b) { return p.add({a, p.mul({I(-1), b})}); };
  const ExprId s2 = sq(I(2)), i = p.imaginary_unit();
  struct Case {
    ExprId e;
    ZeroVerdict v;
  };
  // The zero cases mix reductions such as √8 = 2√2, √2 = 2/√2, √−3 = i·√3 and 4^(1/6) = 2^(1/3).
  // The product 4^(1/3)·2^(1/3) is the cube root of 8, so subtracting 2 leaves nothing.
  const Case cases[] = {
      {minus(p.mul({s2, sq(I(3))}), sq(I(6))), ZeroVerdict::Zero},
      {minus(p.pow(s2, I(2)), I(2)), ZeroVerdict::Zero},
      {minus(p.pow(sq(I(10)), I(-2)), R(1, 10)), ZeroVerdict::Zero},
      {minus(sq(R(49, 25)), R(7, 5)), ZeroVerdict::Zero},
      {minus(sq(I(8)), p.mul({I(2), s2})), ZeroVerdict::Zero},
      {minus(s2, p.mul({I(2), p.pow(s2, I(-1))})), ZeroVerdict::Zero},
      {minus(sq(I(-3)), p.mul({i, sq(I(3))})), ZeroVerdict::Zero},
      {minus(p.pow(root(2, 1, 3), I(3)), I(2)), ZeroVerdict::Zero},
      {minus(p.mul({root(4, 1, 3), root(2, 1, 3)}), I(2)), ZeroVerdict::Zero},
      {minus(root(4, 1, 6), root(2, 1, 3)), ZeroVerdict::Zero},
      {p.add({p.pow(i, I(2)), I(1)}), ZeroVerdict::Zero},
      // (√u)² = u and √u·√u = u whatever u is, also a radicand too large to factor.
      {minus(p.pow(sq(p.integer(BigInt(mpz_class("1267650600228229401496703205377")))), I(2)),
             p.integer(BigInt(mpz_class("1267650600228229401496703205377")))),
       ZeroVerdict::Zero},
      {minus(p.pow(sq(x), I(2)), x), ZeroVerdict::Zero},
      {minus(p.mul({sq(p.add({x, I(1)})), sq(p.add({x, I(1)})), x}), p.add({p.pow(x, I(2)), x})), ZeroVerdict::Zero},
      // x·(√2² − 2) is zero for every x; x·√2 − √3·x·√(2/3) too.
      {p.mul({x, minus(p.pow(s2, I(2)), I(2))}), ZeroVerdict::Zero},
      {minus(p.mul({x, s2}), p.mul({sq(I(3)), x, sq(R(2, 3))})), ZeroVerdict::Zero},
      // Non-zero elements of the field.
      {minus(p.mul({s2, sq(I(3))}), sq(I(5))), ZeroVerdict::NonZero},
      {minus(p.mul({s2, x}), p.mul({sq(I(3)), x})), ZeroVerdict::NonZero},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_zero_test(p, c.e), c.v) << text(c.e);
  // The stage alone: its verdicts do not depend on the size of the numbers.
  const ExprId tiny = p.pow(I(2), I(-200));
  // The value 2⁻²⁰⁰·(√2 − √3) is about −2·10⁻⁶¹. A numeric tolerance would take it for zero; exact
  // arithmetic must not.
  const ExprId close = p.add({p.mul({tiny, s2}), p.mul({I(-1), tiny, sq(I(3))})});
  EXPECT_EQ(radical_zero_test(p, close), ZeroVerdict::NonZero);
  EXPECT_EQ(radical_zero_test(p, p.mul({tiny, minus(p.pow(s2, I(2)), I(2))})), ZeroVerdict::Zero);
}

TEST_F(MatrixTest, UndecidedRecordIsTakenOnce) {
  record_undecided_entry(p, x, true);
  auto r = take_undecided_entry();
  ASSERT_TRUE(r);
  // The record keeps the printed entry along with whether it was a determinant.
  EXPECT_EQ(r->entry, "x");
  EXPECT_TRUE(r->is_determinant);
  // Taking the record clears it, so a second call finds nothing.
  EXPECT_FALSE(take_undecided_entry());
  // A refusal that may stand for an undecided test reports the record instead.
  record_undecided_entry(p, x, true);
  // The same error value is asked twice: the first call consumes the record and reports the
  // undecided test, the second falls back to the plain singular code.
  EXPECT_EQ(MatrixError::of(MatrixErrorKind::SingularMatrix).coded_taking_record().code, "E-MAT-004");
  EXPECT_EQ(MatrixError::of(MatrixErrorKind::SingularMatrix).coded_taking_record().code, "E-MAT-003");
}

TEST_F(MatrixTest, RationalGridReadsLiteralsAndFloatsExactly) {
  // Interning the nodes directly bypasses p.add and p.mul, so the grid itself has to compute 1/2 +
  // 1/3 = 5/6 and 2·3 = 6.
  const Matrix m = M({{I(1), R(1, 2)}, {p.intern(node::Add{{R(1, 2), R(1, 3)}}), p.intern(node::Mul{{I(2), I(3)}})}});
  auto g = rational_grid(m, p);
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)[1][0], mpq_class(5, 6));
  EXPECT_EQ((*g)[1][1], mpq_class(6));
  // A float is read as its exact binary value, here 3602879701896397/2⁵⁵, and not as 1/10.
  EXPECT_EQ(entry_rational_value(p, p.float_(53, 0.1)), mpq_class(3602879701896397, mpz_class("36028797018963968")));
  // A free symbol, an irrational root and π have no rational value, and one such entry is enough
  // to refuse the matrix.
  for (ExprId e : {x, p.func("sqrt", {I(2)}), p.symbol("pi", Domain::Real)}) EXPECT_FALSE(rational_grid(M({{e}}), p));
  // A power whose value would be enormous is not expanded.
  EXPECT_FALSE(entry_rational_value(p, p.pow(I(3), p.integer_i64(int64_t(1) << 40))));
}

TEST_F(MatrixTest, EigenErrorsTranslateForLinearAlgebra) {
  // The degree is carried over while the wording changes: the linear algebra text speaks of the
  // minimal polynomial, the eigenvalue text below of the characteristic one.
  EXPECT_EQ(linear_algebra_from_eigen(EigenError::of(EigenErrorKind::DegreeTooHigh, "5")).display(),
            "irreducible factor of degree 5 in minimal polynomial");
  // A matrix that cannot be diagonalised has no error kind of the same name on this side and
  // arrives as a failed nullspace.
  EXPECT_EQ(linear_algebra_from_eigen(EigenError::of(EigenErrorKind::NotDiagonalizable)).kind,
            LinearAlgebraErrorKind::NullspaceFailed);
  EXPECT_EQ(EigenError::of(EigenErrorKind::DegreeTooHigh, "4").display(),
            "characteristic polynomial has an irreducible factor of degree 4; closed-form eigenvalues are only "
            "available up to degree 3");
}

}  // namespace
