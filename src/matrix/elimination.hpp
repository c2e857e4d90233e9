#pragma once
// Gauss–Jordan elimination over expressions, shared by the echelon forms,
// the nullspace and LU: every intermediate entry is simplified, a pivot must
// be proven non-zero, and a column with no proven pivot but an undecided
// candidate stops the elimination with that candidate.
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget_step.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"

namespace quorvane {

using ExprGrid = std::vector<std::vector<ExprId>>;

// Why an elimination stopped: the first undecided candidate of a column, or
// the budget.
struct EliminationStop {
  std::optional<ExprId> undecided;
  std::optional<BudgetError> budget;
};

// The work of simplifying entries (or forming them in a row operation, or
// testing one for zero), in the steps of the priced calls: 16 steps a level
// of each entry's depth and an operand at its top, a few microseconds on
// entries such as x + 5, more as the entries of a symbolic elimination nest
// deeper and grow wider. Charged to one meter
// over an elimination (simplifying the grid included), it holds an
// unbudgeted elimination of a large symbolic matrix to the step limit (a
// rank of 1000 × 1000 entries x + i + j ran past a minute). The meter polls
// at every charge.
double entry_steps(const ExprPool& pool, ExprId e);
double row_steps(const ExprPool& pool, const std::vector<ExprId>& row);
// Entries that grow wide at little depth show in the nodes a row operation
// builds: each new node of the pool since `before` is charged 16 steps
// (about a microsecond), after the operation.
// The meter's stop as the elimination's budget error (a signal, Ctrl-C, still
// unwinds to the binding).
std::optional<BudgetError> metered(WorkMeter& meter, double steps);
std::optional<BudgetError> charge_growth(WorkMeter& meter, const ExprPool& pool, size_t before);

std::expected<ExprGrid, EliminationStop> simplified_grid(const Matrix& m, ExprPool& pool, WorkMeter& meter);

// Rows first … end−1 of column c: the first entry proven non-zero with its
// simplified value, nothing when every entry is proven zero (those entries
// become the integer 0), or the stop.
std::expected<std::optional<std::pair<size_t, ExprId>>, EliminationStop> find_pivot(ExprGrid& grid, size_t first,
                                                                                  size_t end, size_t c,
                                                                                  ExprPool& pool, WorkMeter& meter);

// Reduced row echelon form in place; returns the pivot columns.
std::expected<std::vector<size_t>, EliminationStop> gauss_jordan_exprs(ExprGrid& grid, size_t cols, ExprPool& pool,
                                                                       WorkMeter& meter);

// The rational reduced row echelon form (FLINT) and its pivot columns.
struct RationalEchelon {
  FmpqMat reduced;
  std::vector<size_t> pivots;
};
RationalEchelon rational_rref(const FmpqMat& a);

// Kernel vectors of a reduced grid: for each free column c, v[c] = 1 and
// v[pivot_k] = −grid[k][c].
template <class T, class Neg>
std::vector<std::vector<T>> kernel_from_rref(const std::vector<std::vector<T>>& grid, size_t cols,
                                             const std::vector<size_t>& pivots, const T& zero, const T& one,
                                             Neg neg) {
  std::vector<bool> is_pivot(cols, false);
  for (size_t p : pivots) is_pivot[p] = true;
  std::vector<std::vector<T>> basis;
  for (size_t c = 0; c < cols; ++c) {
    if (is_pivot[c]) continue;
    std::vector<T> v(cols, zero);
    v[c] = one;
    for (size_t k = 0; k < pivots.size(); ++k) v[pivots[k]] = neg(grid[k][c]);
    basis.push_back(std::move(v));
  }
  return basis;
}

}  // namespace quorvane
