#pragma once
// The exact route of the matrix operations: the matrix as a grid of
// rationals when every entry is a sum or product of number literals, and the
// way back to rows of expression ids. Float entries are read as the exact
// binary rationals they hold, so no decision is made on rounding noise.
#include <flint/fmpq_mat.h>
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "matrix/matrix.hpp"

namespace quorvane {

using RationalGrid = std::vector<std::vector<mpq_class>>;

std::optional<mpq_class> entry_rational_value(const ExprPool& pool, ExprId id);
// The expression with every float replaced by the exact rational it holds
// (sums, products, powers and function arguments are rebuilt around them).
ExprId exact_floats(ExprId e, ExprPool& pool);
// Absent as soon as one entry has no rational value.
std::optional<RationalGrid> rational_grid(const Matrix& m, const ExprPool& pool);
// Every value a Rational node, also integers (3 becomes 3/1).
Matrix grid_to_matrix(const RationalGrid& grid, size_t cols, ExprPool& pool);

// Owner of one FLINT rational matrix.
class FmpqMat {
 public:
  FmpqMat(size_t rows, size_t cols) { fmpq_mat_init(m_, slong(rows), slong(cols)); }
  explicit FmpqMat(const RationalGrid& grid, size_t cols);
  ~FmpqMat() { fmpq_mat_clear(m_); }
  FmpqMat(const FmpqMat&) = delete;
  FmpqMat& operator=(const FmpqMat&) = delete;
  FmpqMat(FmpqMat&& o) noexcept {
    fmpq_mat_init(m_, 0, 0);
    fmpq_mat_swap(m_, o.m_);
  }
  FmpqMat& operator=(FmpqMat&& o) noexcept {
    fmpq_mat_swap(m_, o.m_);
    return *this;
  }

  fmpq_mat_struct* get() { return m_; }
  const fmpq_mat_struct* get() const { return m_; }
  size_t rows() const { return size_t(fmpq_mat_nrows(m_)); }
  size_t cols() const { return size_t(fmpq_mat_ncols(m_)); }
  mpq_class at(size_t r, size_t c) const;
  RationalGrid to_grid() const;

 private:
  fmpq_mat_t m_;
};

// The matrix as a FLINT rational matrix, read straight from the pool's
// number nodes; absent as soon as one entry has no rational value.
std::optional<FmpqMat> rational_flint_matrix(const Matrix& m, const ExprPool& pool);
// Every value a Rational node; repeated small values are interned once.
Matrix flint_to_matrix(const FmpqMat& a, ExprPool& pool);

// FLINT's determinant, echelon form, inverse and characteristic or minimal
// polynomial of a rational matrix are single calls no poll reaches: each is
// priced from the size n and the widest entry w (bits of numerator and
// denominator, plus log2 n) and refused past the step limit or the wall time
// left before it starts. Fitted on random integer matrices: the determinant
// n^3.5·w/2^12 steps (n = 400 with 30-bit entries: 0.53 s, priced 0.73 s;
// n = 600: 2.2 s, priced 2.3 s), the echelon form n^3·w/2^7 (one row the sum
// of two others, n = 300: 0.31 s, priced 0.48 s), the inverse n^4·w^1.5/2^10 (n = 200: 11 s, priced 21 s;
// n = 100 with 200-bit entries: 15 s, priced 17 s), the characteristic and
// minimal polynomials n^4·w/2^10 (n = 200: 1.7–2.1 s, priced 3.5 s).
// Throws BudgetExhausted; the _or_error form returns the refusal instead, for
// the operations whose results carry a budget error.
enum class RationalMatrixCall { Det, Rref, Inverse, Charpoly };
void charge_rational_matrix_call(const FmpqMat& a, RationalMatrixCall call);
std::optional<BudgetError> rational_matrix_call_refusal(const FmpqMat& a, RationalMatrixCall call);

mpq_class fmpq_to_mpq(const fmpq_t q);
void mpq_to_fmpq(fmpq_t out, const mpq_class& q);

}  // namespace quorvane
