// LU with row pivoting, P·A = L·U, for any shape: the largest pivot in
// magnitude over the rationals, the first proven non-zero one otherwise.
#include "matrix/finite_entries.hpp"
#include "matrix/elimination.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

// Eliminates in g, its own copy, while L collects the multipliers and U the finished rows. For
// rows (1, 2) and (3, 4) the pivot is 3, so perm becomes 1, 0; the multiplier is 1/3 and U gets
// the rows (3, 4) and (0, 2/3).
LuFactors rational_lu(RationalGrid g, size_t n, size_t m, ExprPool& pool) {
  std::vector<size_t> perm(n);
  for (size_t i = 0; i < n; ++i) perm[i] = i;
  RationalGrid l(n, std::vector<mpq_class>(n, 0));
  RationalGrid u(n, std::vector<mpq_class>(m, 0));
  for (size_t i = 0; i < n; ++i) l[i][i] = 1;
  for (size_t k = 0; k < std::min(n, m); ++k) {
    size_t p = k;
    for (size_t r = k + 1; r < n; ++r)
      if (abs(g[r][k]) > abs(g[p][k])) p = r;
    // The largest magnitude being zero means the column is zero from row k down. Nothing needs
    // eliminating, row k is already final, and column k of L stays as in the identity.
    if (sgn(g[p][k]) == 0) {
      for (size_t j = k; j < m; ++j) u[k][j] = g[k][j];
      continue;
    }
    if (p != k) {
      std::swap(g[k], g[p]);
      // Only the columns before k hold multipliers. They must move with their rows, while the unit
      // diagonal stays in place.
      for (size_t c = 0; c < k; ++c) std::swap(l[k][c], l[p][c]);
      std::swap(perm[k], perm[p]);
    }
    for (size_t j = k; j < m; ++j) u[k][j] = g[k][j];
    for (size_t i = k + 1; i < n; ++i) {
      const mpq_class f = g[i][k] / g[k][k];
      l[i][k] = f;
      if (sgn(f) == 0) continue;
      for (size_t j = k; j < m; ++j) g[i][j] -= f * g[k][j];
    }
  }
  return {grid_to_matrix(l, n, pool), grid_to_matrix(u, m, pool), std::move(perm)};
}

std::expected<LuFactors, LinearAlgebraError> symbolic_lu(const Matrix& a, ExprPool& pool) {
  const size_t n = a.rows, m = a.cols;
  WorkMeter meter;
  auto simplified = simplified_grid(a, pool, meter);
  if (!simplified) return std::unexpected(LinearAlgebraError::stopped(*simplified.error().budget));
  ExprGrid& w = *simplified;
  std::vector<size_t> perm(n);
  for (size_t i = 0; i < n; ++i) perm[i] = i;
  Matrix l = Matrix::identity(n, pool);
  const ExprId zero = pool.integer_i32(0), m1 = pool.integer_i32(-1);
  Matrix u = Matrix::filled(n, m, zero);
  for (size_t k = 0; k < std::min(n, m); ++k) {
    // Three outcomes follow: an error for a spent budget or an undecided entry, an empty result
    // when the column has no pivot, or the pivot's position.
    auto found = find_pivot(w, k, n, k, pool, meter);
    if (!found) {
      if (found.error().budget) return std::unexpected(LinearAlgebraError::stopped(*found.error().budget));
      record_undecided_entry(pool, *found.error().undecided, false);
      return std::unexpected(LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField));
    }
    if (!*found) {
      for (size_t j = k; j < m; ++j) u.entries[k * m + j] = w[k][j];
      continue;
    }
    const size_t p = (*found)->first;
    if (p != k) {
      std::swap(w[k], w[p]);
      for (size_t c = 0; c < k; ++c) std::swap(l.entries[k * n + c], l.entries[p * n + c]);
      std::swap(perm[k], perm[p]);
    }
    // Inverted once per column and reused for the multiplier of each row below.
    const ExprId inv = simp(pool.pow(w[k][k], m1), pool);
    for (size_t j = k; j < m; ++j) u.entries[k * m + j] = w[k][j];
    for (size_t i = k + 1; i < n; ++i) {
      if (auto b = budget_step()) return std::unexpected(LinearAlgebraError::stopped(*b));
      const ExprId f = simp(pool.mul({w[i][k], inv}), pool);
      l.entries[i * n + k] = f;
      // The estimated cost of the two rows is charged before the update, and the growth of the
      // pool after it, so large expressions can stop the loop between rows.
      if (auto b = metered(meter, row_steps(pool, w[k]) + row_steps(pool, w[i])))
        return std::unexpected(LinearAlgebraError::stopped(*b));
      const size_t before = pool.len();
      for (size_t j = k; j < m; ++j) {
        const ExprId t1 = simp(pool.mul({f, w[k][j]}), pool);
        const ExprId t2 = simp(pool.mul({m1, t1}), pool);
        // The entry under the pivot is not forced to zero, but it cannot reach U, whose rows are
        // copied from the diagonal onwards.
        w[i][j] = simp(pool.add({w[i][j], t2}), pool);
      }
      if (auto b = charge_growth(meter, pool, before)) return std::unexpected(LinearAlgebraError::stopped(*b));
    }
  }
  return LuFactors{std::move(l), std::move(u), std::move(perm)};
}

}  // namespace

std::expected<LuFactors, LinearAlgebraError> lu_decompose(const Matrix& a, ExprPool& pool) {
  if (records_non_finite_entry(a, pool))
    return std::unexpected(LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField));
  // With no rows there is nothing to factor, but U keeps the column count so its shape still
  // matches the input.
  if (a.rows == 0) {
    Matrix u;
    u.cols = a.cols;
    return LuFactors{Matrix{}, u, {}};
  }
  if (auto grid = rational_grid(a, pool)) return rational_lu(std::move(*grid), a.rows, a.cols, pool);
  return symbolic_lu(a, pool);
}

}  // namespace quorvane
