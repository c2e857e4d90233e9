#pragma once
// Gauss–Jordan elimination giving one particular solution (free variables
// zero), written once for any exact field `Ops` with is_zero, sub, mul and inv
// (inv answers none for a non-invertible element). The first nonzero entry of
// a column is its pivot, so the result is deterministic.
#include <optional>
#include <vector>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::risch_detail {

template <class E>
struct LinearSolve {
  // Set when the system is consistent.
  std::optional<std::vector<E>> solution;
  // A pivot without inverse (a zero divisor modulo a reducible m): nothing proved.
  bool stuck = false;
};

template <class Ops>
LinearSolve<typename Ops::Elem> gauss_jordan(const Ops& ops, std::vector<std::vector<typename Ops::Elem>> rows,
                                             std::vector<typename Ops::Elem> rhs, size_t n) {
  using E = typename Ops::Elem;
  if (rhs.size() != rows.size()) fatal("gauss_jordan: one right-hand side per row");
  for (const auto& row : rows)
    if (row.size() < n) fatal("gauss_jordan: row shorter than the variable count");
  std::vector<std::optional<size_t>> pivot_row(n);
  size_t r = 0;
  for (size_t c = 0; c < n && r < rows.size(); ++c) {
    size_t i = r;
    while (i < rows.size() && ops.is_zero(rows[i][c])) ++i;
    if (i == rows.size()) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    const auto inv = ops.inv(rows[r][c]);
    if (!inv) return {std::nullopt, true};
    for (size_t j = c; j < n; ++j) rows[r][j] = ops.mul(rows[r][j], *inv);
    rhs[r] = ops.mul(rhs[r], *inv);
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k == r || ops.is_zero(rows[k][c])) continue;
      budget_poll();
      const E t = rows[k][c];
      for (size_t j = c; j < n; ++j)
        if (!ops.is_zero(rows[r][j])) rows[k][j] = ops.sub(rows[k][j], ops.mul(t, rows[r][j]));
      rhs[k] = ops.sub(rhs[k], ops.mul(t, rhs[r]));
    }
    pivot_row[c] = r;
    ++r;
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    if (ops.is_zero(rhs[k])) continue;
    bool all_zero = true;
    for (size_t j = 0; j < n && all_zero; ++j) all_zero = ops.is_zero(rows[k][j]);
    if (all_zero) return {};
  }
  std::vector<E> x(n, ops.zero());
  for (size_t c = 0; c < n; ++c)
    if (pivot_row[c]) x[c] = rhs[*pivot_row[c]];
  return {std::move(x), false};
}

}  // namespace quorvane::risch_detail
