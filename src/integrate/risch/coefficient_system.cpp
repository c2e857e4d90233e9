/*
 * Exact linear algebra over Q for systems of unknown coefficients, with small helpers that read
 * and compare polynomials without regard to trailing zeros. The solver reduces rows and right-hand
 * sides together by Gauss–Jordan elimination, then rejects contradictions and reads off one
 * solution.
 */
#include "integrate/risch/coefficient_system.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

std::optional<std::vector<mpq_class>> solve_linear_system_q(std::vector<std::vector<mpq_class>> rows,
                                                            std::vector<mpq_class> rhs, size_t n) {
  if (rhs.size() != rows.size()) fatal("solve_linear_system_q: one right-hand side per row");
  for (const auto& row : rows)
    if (row.size() < n) fatal("solve_linear_system_q: row shorter than the variable count");
  std::vector<std::optional<size_t>> pivot_row(n);
  size_t r = 0;
  for (size_t c = 0; c < n && r < rows.size(); ++c) {
    size_t i = r;
    while (i < rows.size() && sgn(rows[i][c]) == 0) ++i;
    // A column without a pivot leaves its unknown free, and r stays put for the next column.
    if (i == rows.size()) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    // p is a copy because the loop overwrites rows[r][c] at its first step.
    const mpq_class p = rows[r][c];
    for (size_t j = c; j < n; ++j) rows[r][j] /= p;
    rhs[r] /= p;
    // Clearing above the pivot as well as below makes back substitution unnecessary.
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k == r || sgn(rows[k][c]) == 0) continue;
      budget_poll();
      const mpq_class t = rows[k][c];
      for (size_t j = c; j < n; ++j)
        if (sgn(rows[r][j]) != 0) rows[k][j] -= t * rows[r][j];
      rhs[k] -= t * rhs[r];
    }
    pivot_row[c] = r;
    ++r;
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    if (sgn(rhs[k]) == 0) continue;
    bool all_zero = true;
    for (size_t j = 0; j < n && all_zero; ++j) all_zero = sgn(rows[k][j]) == 0;
    // A zero row with a nonzero right-hand side reads 0 = b, so no solution exists.
    if (all_zero) return std::nullopt;
  }
  std::vector<mpq_class> x(n);
  // Free unknowns stay 0: x0 + x1 = 3 alone gives (3, 0).
  for (size_t c = 0; c < n; ++c)
    if (pivot_row[c]) x[c] = rhs[*pivot_row[c]];
  return x;
}

mpq_class qpoly_coeff(const QPoly& p, int64_t i) {
  if (i < 0 || uint64_t(i) >= p.size()) return 0;
  return p[size_t(i)];
}

bool qpoly_eq(const QPoly& a, const QPoly& b) { return qpoly_trimmed(a) == qpoly_trimmed(b); }

}  // namespace quorvane
