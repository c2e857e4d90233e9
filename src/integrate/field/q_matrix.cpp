/*
 * Copies GMP rationals into FLINT matrices, lets FLINT do exact arithmetic on them, and copies the
 * answers back, so no result is rounded. The square-matrix functions build their operand through
 * the checking constructor of FmpqMat; the rank function accepts rectangular input and fills its
 * matrix itself.
 */
#include "integrate/field/q_matrix.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>

#include "base/internal_error.hpp"
#include "poly/fmpq_poly.hpp"

namespace quorvane {

namespace {

// Owns one FLINT matrix: both constructors initialise it and the destructor clears it on each way
// out, early returns included. Copying is deleted because two owners would clear the same entries
// twice.
class FmpqMat {
 public:
  FmpqMat(slong rows, slong cols) { fmpq_mat_init(m_, rows, cols); }
  explicit FmpqMat(const QMatrix& a) {
    const slong n = slong(a.size());
    // Each row is measured before the copy loop indexes a[i][j]. An empty matrix passes this loop
    // unseen, hence the separate test for n == 0.
    for (const auto& row : a)
      if (slong(row.size()) != n) fatal("q_matrix: the matrix is not square");
    if (n == 0) fatal("q_matrix: empty matrix");
    fmpq_mat_init(m_, n, n);
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j) fmpq_set_mpq(fmpq_mat_entry(m_, i, j), a[size_t(i)][size_t(j)].get_mpq_t());
  }
  ~FmpqMat() { fmpq_mat_clear(m_); }
  FmpqMat(const FmpqMat&) = delete;
  FmpqMat& operator=(const FmpqMat&) = delete;
  const fmpq_mat_struct* get() const { return m_; }
  fmpq_mat_struct* get() { return m_; }

 private:
  fmpq_mat_t m_;
};

}  // namespace

size_t q_matrix_rank(const QMatrix& a) {
  if (a.empty() || a[0].empty()) return 0;
  const slong cols = slong(a[0].size());
  FmpqMat m(slong(a.size()), cols);
  for (size_t i = 0; i < a.size(); ++i) {
    if (slong(a[i].size()) != cols) fatal("q_matrix_rank: rows of different lengths");
    for (slong j = 0; j < cols; ++j) fmpq_set_mpq(fmpq_mat_entry(m.get(), slong(i), j), a[i][size_t(j)].get_mpq_t());
  }
  // Reduction to row echelon form writes its result here and returns the rank: {{1, 2}, {2, 4}}
  // becomes {{1, 2}, {0, 0}}, rank 1.
  FmpqMat echelon(slong(a.size()), cols);
  return size_t(fmpq_mat_rref(echelon.get(), m.get()));
}

QPoly q_matrix_minpoly(const QMatrix& a) {
  FmpqMat m(a);
  FmpqPoly p;
  fmpq_mat_minpoly(p.get(), m.get());
  return qpoly_monic(p.to_qpoly());
}

mpq_class q_matrix_det(const QMatrix& a) {
  FmpqMat m(a);
  // A raw FLINT rational, outside the care of FmpqMat: it needs its own init and clear, and its
  // value must be copied to out before the clear.
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m.get());
  mpq_class out;
  fmpq_get_mpq(out.get_mpq_t(), d);
  fmpq_clear(d);
  return out;
}

std::optional<std::vector<mpq_class>> q_matrix_solve(const QMatrix& a, const std::vector<mpq_class>& b) {
  FmpqMat m(a);
  const slong n = slong(a.size());
  if (slong(b.size()) != n) fatal("q_matrix_solve: right-hand side of the wrong length");
  FmpqMat rhs(n, 1), sol(n, 1);
  for (slong i = 0; i < n; ++i) fmpq_set_mpq(fmpq_mat_entry(rhs.get(), i, 0), b[size_t(i)].get_mpq_t());
  // The solver returns zero when m is singular, and sol then holds no solution to read.
  if (!fmpq_mat_solve_fraction_free(sol.get(), m.get(), rhs.get())) return std::nullopt;
  std::vector<mpq_class> out(static_cast<size_t>(n));
  for (slong i = 0; i < n; ++i) fmpq_get_mpq(out[size_t(i)].get_mpq_t(), fmpq_mat_entry(sol.get(), i, 0));
  return out;
}

}  // namespace quorvane
