/*
 * Solves a linear system over Q(n) exactly by Gauss-Jordan elimination on its own copies of the
 * matrix and right-hand side. It returns one solution with free unknowns set to zero, or nothing
 * when the equations contradict each other.
 */
#include "budget/budget.hpp"
#include "holonomic/qn_poly.hpp"
#include "holonomic/zeilberger.hpp"

namespace quorvane::holonomic {

std::optional<std::vector<RatUniFrac>> solve_qn_system(std::vector<std::vector<RatUniFrac>> rows,
                                                       std::vector<RatUniFrac> rhs) {
  if (rows.empty()) return std::vector<RatUniFrac>{};
  const size_t m = rows.size(), cols = rows[0].size();
  size_t pos = 0;
  for (size_t j = 0; j < cols && pos < m; ++j) {
    size_t piv = pos;
    while (piv < m && rows[piv][j].is_zero()) ++piv;
    // No pivot in this column leaves its unknown free; pos stays, so the next column tries the
    // same row.
    if (piv == m) continue;
    std::swap(rows[piv], rows[pos]);
    std::swap(rhs[piv], rhs[pos]);
    const RatUniFrac inv = inverse_of_nonzero(rows[pos][j]);
    for (size_t c = j; c < cols; ++c)
      if (!rows[pos][c].is_zero()) rows[pos][c] = RatUniFrac::mul(rows[pos][c], inv);
    rhs[pos] = RatUniFrac::mul(rhs[pos], inv);
    for (size_t r = 0; r < m; ++r) {
      if (r == pos || rows[r][j].is_zero()) continue;
      budget_poll();
      // f must be a copy, because the loop overwrites rows[r][j] at its first column.
      const RatUniFrac f = rows[r][j];
      for (size_t c = j; c < cols; ++c)
        if (!rows[pos][c].is_zero()) rows[r][c] = RatUniFrac::sub(rows[r][c], RatUniFrac::mul(f, rows[pos][c]));
      if (!rhs[pos].is_zero()) rhs[r] = RatUniFrac::sub(rhs[r], RatUniFrac::mul(f, rhs[pos]));
    }
    ++pos;
  }
  std::vector<RatUniFrac> x(cols, RatUniFrac::zero());
  for (size_t r = m; r-- > 0;) {
    size_t j = 0;
    while (j < cols && rows[r][j].is_zero()) ++j;
    if (j == cols) {
      // A row of zeros with a nonzero right-hand side is a contradiction.
      if (!rhs[r].is_zero()) return std::nullopt;
      continue;
    }
    RatUniFrac v = rhs[r];
    for (size_t c = j + 1; c < cols; ++c)
      if (!rows[r][c].is_zero() && !x[c].is_zero()) v = RatUniFrac::sub(v, RatUniFrac::mul(rows[r][c], x[c]));
    x[j] = *RatUniFrac::div(v, rows[r][j]);
  }
  return x;
}

}  // namespace quorvane::holonomic
