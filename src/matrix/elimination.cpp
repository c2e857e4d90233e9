/*
 * Reduces matrices to reduced row echelon form and reports the pivot columns, over expressions by
 * its own row operations and over rationals through FLINT. On the symbolic route, simplified_grid
 * builds a grid of simplified entries that gauss_jordan_exprs reduces in place, asking find_pivot
 * for a usable row at each column. These steps charge one shared WorkMeter, and a stop comes back
 * as an EliminationStop carrying either an undecided entry or a budget error. After such a stop
 * the grid is left partly reduced.
 */
#include "matrix/elimination.hpp"

#include <algorithm>

#include "budget/budget_step.hpp"
#include "matrix/matrix_errors.hpp"
#include "matrix/zero_test.hpp"
#include "simplify/node_tests.hpp"

namespace quorvane {

double entry_steps(const ExprPool& pool, ExprId e) {
  // The floor of 1 on depth keeps a leaf from being free: with no operands it costs 16 steps,
  // while depth 2 with two operands costs 16 · 2 · 3 = 96.
  return 16 * double(std::max<uint32_t>(pool.entry(e).depth, 1)) * double(1 + operands_of(pool, e).size());
}

double row_steps(const ExprPool& pool, const std::vector<ExprId>& row) {
  double steps = 0;
  for (ExprId e : row) steps += entry_steps(pool, e);
  return steps;
}

std::optional<BudgetError> metered(WorkMeter& meter, double steps) {
  try {
    meter.charge(steps);
  } catch (const BudgetExhausted& e) {
    if (e.signal_pending) throw;
    return e.error;
  }
  return std::nullopt;
}

std::optional<BudgetError> charge_growth(WorkMeter& meter, const ExprPool& pool, size_t before) {
  // The min keeps the unsigned difference from wrapping if the pool is shorter than before.
  return metered(meter, 16 * double(pool.len() - std::min(before, pool.len())));
}

std::expected<ExprGrid, EliminationStop> simplified_grid(const Matrix& m, ExprPool& pool, WorkMeter& meter) {
  ExprGrid g(m.rows);
  for (size_t r = 0; r < m.rows; ++r) {
    double steps = 0;
    for (size_t c = 0; c < m.cols; ++c) steps += entry_steps(pool, m.at(r, c));
    if (auto b = metered(meter, steps)) return std::unexpected(EliminationStop{std::nullopt, b});
    for (size_t c = 0; c < m.cols; ++c) g[r].push_back(simp(exact_floats(m.at(r, c), pool), pool));
  }
  return g;
}

std::expected<std::optional<std::pair<size_t, ExprId>>, EliminationStop> find_pivot(ExprGrid& grid, size_t first,
                                                                                  size_t end, size_t c,
                                                                                  ExprPool& pool, WorkMeter& meter) {
  const ExprId zero = pool.integer_i32(0);
  // An undecided entry does not end the scan, since a later row may still hold a proven pivot:
  // verdicts Undecided, Zero, NonZero return the third row.
  std::optional<ExprId> undecided;
  for (size_t i = first; i < end; ++i) {
    if (auto b = budget_step()) return std::unexpected(EliminationStop{std::nullopt, b});
    if (auto b = metered(meter, entry_steps(pool, grid[i][c])))
      return std::unexpected(EliminationStop{std::nullopt, b});
    const ExprId e = simp(grid.at(i).at(c), pool);
    switch (entry_zero_test(pool, e)) {
      case ZeroVerdict::Zero: grid[i][c] = zero; break;
      case ZeroVerdict::NonZero: return std::pair{i, e};
      case ZeroVerdict::Undecided:
        if (!undecided) undecided = e;
        break;
    }
  }
  if (undecided) {
    // A simplification cut short by the budget is not a verdict.
    if (auto b = budget_spent()) return std::unexpected(EliminationStop{std::nullopt, b});
    return std::unexpected(EliminationStop{undecided, std::nullopt});
  }
  return std::nullopt;
}

std::expected<std::vector<size_t>, EliminationStop> gauss_jordan_exprs(ExprGrid& grid, size_t cols, ExprPool& pool,
                                                                       WorkMeter& meter) {
  const size_t rows = grid.size();
  const ExprId m1 = pool.integer_i32(-1);
  std::vector<size_t> pivots;
  // r is both the number of pivots so far and the next row to fill; rows above it already hold
  // their pivots.
  size_t r = 0;
  for (size_t c = 0; c < cols && r < rows; ++c) {
    auto found = find_pivot(grid, r, rows, c, pool, meter);
    if (!found) return std::unexpected(found.error());
    // r stays put here, so the same row is tried against the next column.
    if (!*found) continue;
    const auto [k, p] = **found;
    if (k != r) std::swap(grid[k], grid[r]);
    const ExprId inv = simp(pool.pow(p, m1), pool);
    if (auto b = metered(meter, row_steps(pool, grid[r]))) return std::unexpected(EliminationStop{std::nullopt, b});
    for (size_t j = 0; j < cols; ++j) grid[r][j] = simp(pool.mul({inv, grid[r][j]}), pool);
    // Rows above the pivot are cleared too, which makes the form reduced. With pivot row [1, 2]
    // and row [3, 5], f = 3 gives [0, −1].
    for (size_t o = 0; o < rows; ++o) {
      if (o == r) continue;
      if (auto b = budget_step()) return std::unexpected(EliminationStop{std::nullopt, b});
      // Held by value, because the loop below overwrites grid[o][c] while later columns still need
      // the factor.
      const ExprId f = simp(grid[o][c], pool);
      // Subtracting a multiple of the pivot row is exact whatever f is, so an
      // undecided factor is eliminated like a non-zero one.
      if (entry_zero_test(pool, f) == ZeroVerdict::Zero) continue;
      if (auto b = metered(meter, row_steps(pool, grid[r]) + row_steps(pool, grid[o])))
        return std::unexpected(EliminationStop{std::nullopt, b});
      const size_t before = pool.len();
      for (size_t j = 0; j < cols; ++j) {
        const ExprId t1 = simp(pool.mul({f, grid[r][j]}), pool);
        const ExprId t2 = simp(pool.mul({m1, t1}), pool);
        grid[o][j] = simp(pool.add({grid[o][j], t2}), pool);
      }
      if (auto b = charge_growth(meter, pool, before)) return std::unexpected(EliminationStop{std::nullopt, b});
    }
    // Columns are pushed in increasing order, one per row, so pivots[k] belongs to row k, the
    // pairing kernel_from_rref relies on.
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

RationalEchelon rational_rref(const FmpqMat& a) {
  const size_t rows = a.rows(), cols = a.cols();
  charge_rational_matrix_call(a, RationalMatrixCall::Rref);
  RationalEchelon out{FmpqMat(rows, cols), {}};
  fmpq_mat_rref(out.reduced.get(), a.get());
  for (size_t r = 0; r < rows; ++r) {
    size_t c = 0;
    while (c < cols && fmpq_is_zero(fmpq_mat_entry(out.reduced.get(), slong(r), slong(c)))) ++c;
    // Zero rows come last in reduced form, so the first one ends the search: rows [1, 2, 0], [0,
    // 0, 1], [0, 0, 0] give pivots 0 and 2.
    if (c == cols) break;
    out.pivots.push_back(c);
  }
  return out;
}

}  // namespace quorvane
