// Rank, reduced row echelon form, column space and row space, all read off
// one elimination.
#include "matrix/finite_entries.hpp"
#include "matrix/elimination.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

// An elimination stops either on its budget or on an entry it could not decide. With no budget
// set, undecided is dereferenced, so it must be present.
LinearAlgebraError refusal(const EliminationStop& stop, ExprPool& pool) {
  if (stop.budget) return LinearAlgebraError::stopped(*stop.budget);
  record_undecided_entry(pool, *stop.undecided, false);
  return LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField);
}

// Flattens the grid row by row; each row must hold cols entries for the shape to match. An empty
// grid becomes 0×0, whatever cols says.
Matrix rows_to_matrix(const ExprGrid& grid, size_t cols) {
  Matrix m;
  m.rows = grid.size();
  m.cols = grid.empty() ? 0 : cols;
  for (const auto& r : grid) m.entries.insert(m.entries.end(), r.begin(), r.end());
  return m;
}

}  // namespace

std::expected<EchelonForm, LinearAlgebraError> rref_core(const Matrix& m, ExprPool& pool) {
  if (records_non_finite_entry(m, pool))
    return std::unexpected(LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField));
  EchelonForm out;
  out.pivot_rows.assign(m.rows, false);
  if (auto a = rational_flint_matrix(m, pool)) {
    RationalEchelon e = rational_rref(*a);
    out.pivot_columns = std::move(e.pivots);
    out.reduced = m.rows == 0 ? Matrix{} : flint_to_matrix(e.reduced, pool);
  } else {
    // The same meter goes through simplification and elimination, so their work is counted
    // together.
    WorkMeter meter;
    auto simplified = simplified_grid(m, pool, meter);
    if (!simplified) return std::unexpected(refusal(simplified.error(), pool));
    ExprGrid& g = *simplified;
    // Reduces g in place and returns the pivot columns, so g is read as the result afterwards.
    auto pivots = gauss_jordan_exprs(g, m.cols, pool, meter);
    if (!pivots) return std::unexpected(refusal(pivots.error(), pool));
    out.pivot_columns = std::move(*pivots);
    out.reduced = rows_to_matrix(g, m.cols);
  }
  // In reduced form the non-zero rows come first, so pivot k lies in row k. Pivots {0, 2} of a
  // three-row matrix mark rows 0 and 1.
  for (size_t k = 0; k < out.pivot_columns.size(); ++k) out.pivot_rows[k] = true;
  return out;
}

std::expected<size_t, LinearAlgebraError> matrix_rank(const Matrix& m, ExprPool& pool) {
  auto e = rref_core(m, pool);
  if (!e) return std::unexpected(e.error());
  return e->pivot_columns.size();
}

std::expected<Matrix, LinearAlgebraError> matrix_rref(const Matrix& m, ExprPool& pool) {
  auto e = rref_core(m, pool);
  if (!e) return std::unexpected(e.error());
  return std::move(e->reduced);
}

// Takes the pivot columns from m, not from the reduced form, because row operations change the
// column space but keep the relations between columns. For rows (1, 2) and (2, 4) the basis is the
// column (1, 2), not (1, 0).
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, ExprPool& pool) {
  auto e = rref_core(m, pool);
  if (!e) return std::unexpected(e.error());
  std::vector<Matrix> out;
  for (size_t c : e->pivot_columns) out.push_back(column_matrix_from_ids(m.column(c)));
  return out;
}

// Row operations keep the row space, so the non-zero reduced rows are a basis. Rows (1, 2) and (2,
// 4) reduce to (1, 2) and zero, which leaves one vector.
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, ExprPool& pool) {
  auto e = rref_core(m, pool);
  if (!e) return std::unexpected(e.error());
  std::vector<Matrix> out;
  for (size_t k = 0; k < e->pivot_rows.size(); ++k)
    if (e->pivot_rows[k]) out.push_back(row_matrix_from_ids(e->reduced.row(k)));
  return out;
}

}  // namespace quorvane
