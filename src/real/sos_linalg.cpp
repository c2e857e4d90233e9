/*
 * Solves linear systems and tests matrices for positive semidefiniteness in exact rationals, so
 * every zero and sign test is decisive. gauss_jordan reduces a matrix in place, and solve_affine
 * runs it on the system with the right side appended, then reads off one solution and the free
 * directions. ldl_psd works on its own copy and removes one pivot at a time.
 */
#include "real/sos_linalg.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::real {

// Needs last ≤ n; an empty range gives no vectors.
std::vector<QVector> unit_vectors(size_t n, size_t first, size_t last) {
  std::vector<QVector> out;
  for (size_t i = first; i < last; ++i) {
    QVector e(n, 0);
    e[i] = 1;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<size_t> gauss_jordan(QMatrix& a, size_t cols) {
  const size_t m = a.size();
  std::vector<size_t> pivot_col;
  size_t r = 0;
  for (size_t g = 0; g < cols && r < m; ++g) {
    budget_poll();
    size_t h = r;
    while (h < m && sgn(a[h][g]) == 0) ++h;
    // No pivot here: the column stays free and row r is tried on the next one.
    if (h == m) continue;
    std::swap(a[h], a[r]);
    const mpq_class inv = 1 / a[r][g];
    // Only the non-zero entries of the pivot row take part.
    std::vector<size_t> support;
    for (size_t k = g; k < a[r].size(); ++k)
      if (sgn(a[r][k]) != 0) {
        a[r][k] *= inv;
        support.push_back(k);
      }
    for (size_t i = 0; i < m; ++i) {
      if (i == r || sgn(a[i][g]) == 0) continue;
      budget_poll();
      // Must be a copy, since the loop below clears a[i][g] first and still needs the factor.
      const mpq_class f = a[i][g];
      for (size_t k : support) a[i][k] -= f * a[r][k];
    }
    pivot_col.push_back(g);
    ++r;
  }
  return pivot_col;
}

std::optional<AffineSolution> solve_affine(const QMatrix& rows, const QVector& rhs) {
  const size_t m = std::min(rows.size(), rhs.size());
  if (m == 0) return AffineSolution{{}, unit_vectors(0, 0, 0)};
  const size_t c = rows[0].size();
  QMatrix a(m);
  for (size_t i = 0; i < m; ++i) {
    if (rows[i].size() != c) throw InternalError("solve_affine: rows of differing lengths");
    a[i] = rows[i];
    a[i].push_back(rhs[i]);
  }
  const std::vector<size_t> pivot_col = gauss_jordan(a, c);
  const size_t r = pivot_col.size();
  // These rows have only zero coefficients, so a non-zero right side would mean 0 = b.
  for (size_t i = r; i < m; ++i)
    if (sgn(a[i][c]) != 0) return std::nullopt;
  AffineSolution s;
  s.particular.assign(c, 0);
  std::vector<bool> is_pivot(c, false);
  for (size_t i = 0; i < r; ++i) {
    s.particular[pivot_col[i]] = a[i][c];
    is_pivot[pivot_col[i]] = true;
  }
  // Sets one free variable to 1 and solves for the pivots. For x + 2y = 4 the particular solution
  // is (4, 0) and the direction is (−2, 1).
  for (size_t f = 0; f < c; ++f) {
    if (is_pivot[f]) continue;
    budget_poll();
    QVector v(c, 0);
    v[f] = 1;
    for (size_t i = 0; i < r; ++i)
      if (sgn(a[i][f]) != 0) v[pivot_col[i]] = -a[i][f];
    s.nullspace.push_back(std::move(v));
  }
  return s;
}

// Reads [[1,1],[1,1]] as one term, d = 1 and l = (1, 1), while [[0,1],[1,0]] fails on its
// off-diagonal entry. Symmetry is assumed, not checked.
std::optional<LdlTerms> ldl_psd(QMatrix a) {
  const size_t n = a.size();
  for (const QVector& row : a)
    if (row.size() != n) throw InternalError("ldl_psd: the matrix is not square");
  std::vector<bool> open(n, true);
  LdlTerms out;
  for (size_t step = 0; step < n; ++step) {
    budget_poll();
    size_t p = n;
    for (size_t i = 0; i < n; ++i) {
      if (!open[i]) continue;
      if (sgn(a[i][i]) < 0) return std::nullopt;
      if (sgn(a[i][i]) > 0 && (p == n || a[i][i] > a[p][p])) p = i;
    }
    if (p == n) {
      // Only zero diagonal entries are left: a PSD matrix is zero there.
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n && open[i]; ++j)
          if (open[j] && sgn(a[i][j]) != 0) return std::nullopt;
      return out;
    }
    // Copied because the update below overwrites a[p][p].
    const mpq_class d = a[p][p];
    QVector l(n, 0);
    std::vector<size_t> support;
    for (size_t k = 0; k < n; ++k)
      if (open[k] && sgn(a[p][k]) != 0) {
        l[k] = a[p][k] / d;
        support.push_back(k);
      }
    for (size_t i : support) {
      budget_poll();
      const mpq_class dli = d * l[i];
      for (size_t j : support) a[i][j] -= dli * l[j];
    }
    open[p] = false;
    out.emplace_back(d, std::move(l));
  }
  return out;
}

}  // namespace quorvane::real
