/*
 * Minimises a linear cost in two passes over an exact tableau whose last column is the right-hand
 * side. solve turns the rows into equations with slack and artificial columns, and run_phase first
 * drives the sum of the artificials to zero. The rows that still carry information are then copied
 * without the artificial columns and run_phase minimises the real cost from the basis already
 * reached. basis[i] names the variable that row i determines; pivot updates it together with the
 * tableau, so the two must be passed as a pair.
 */
#include "real/lp.hpp"

#include <limits>
#include <optional>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane::real {

namespace {

using Tableau = std::vector<std::vector<mpq_class>>;

void pivot(Tableau& t, std::vector<size_t>& basis, size_t r, size_t c) {
  // Copied because the division below overwrites t[r][c] with 1 part way through the row.
  const mpq_class a = t[r][c];
  if (a == 0) fatal("simplex: pivot on a zero entry");
  for (mpq_class& v : t[r]) v /= a;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == r || t[i][c] == 0) continue;
    budget_poll();
    const mpq_class f = t[i][c];
    for (size_t k = 0; k < t[i].size(); ++k)
      if (t[r][k] != 0) t[i][k] -= f * t[r][k];
  }
  basis[r] = c;
}

enum class Phase { Optimal, Unbounded, Limit };

// Runs the simplex method over the first N columns; on Optimal, value holds the optimum.
Phase run_phase(Tableau& t, std::vector<size_t>& basis, const std::vector<mpq_class>& c, size_t N, mpq_class& value) {
  // z holds the reduced costs c[j] minus the basic rows' share, and z[N] holds minus the current
  // objective, hence the sign change when the optimum is returned.
  std::vector<mpq_class> z(N + 1, 0);
  for (size_t j = 0; j < N; ++j) z[j] = c[j];
  for (size_t i = 0; i < t.size(); ++i) {
    const mpq_class cb = c[basis[i]];
    if (cb == 0) continue;
    for (size_t k = 0; k <= N; ++k) z[k] -= cb * t[i][k];
  }
  const uint64_t cap = 50 * uint64_t(N + 1) * uint64_t(t.size()) + 200000;
  for (uint64_t it = 0; it < cap; ++it) {
    budget_poll();
    std::optional<size_t> enter;
    // Taking the first negative column, not the most negative, is one half of the rule against
    // cycling; the tie-break on basis[i] below is the other.
    for (size_t j = 0; j < N; ++j)
      if (z[j] < 0) {
        enter = j;
        break;
      }
    if (!enter) {
      value = -z[N];
      return Phase::Optimal;
    }
    const size_t j = *enter;
    std::optional<size_t> leave;
    mpq_class best;
    for (size_t i = 0; i < t.size(); ++i) {
      // Rows with a non-positive entry do not limit the entering variable. The smallest ratio
      // among the others keeps every right-hand side non-negative after the pivot.
      if (t[i][j] <= 0) continue;
      const mpq_class ratio = t[i][N] / t[i][j];
      if (!leave || ratio < best || (ratio == best && basis[i] < basis[*leave])) {
        leave = i;
        best = ratio;
      }
    }
    if (!leave) return Phase::Unbounded;
    pivot(t, basis, *leave, j);
    // The pivot has scaled the leaving row to 1 in column j, so subtracting f times it makes z[j]
    // zero.
    const mpq_class f = z[j];
    for (size_t k = 0; k <= N; ++k)
      if (t[*leave][k] != 0) z[k] -= f * t[*leave][k];
  }
  return Phase::Limit;
}

}  // namespace

LinearProgram LinearProgram::with_vars(size_t n) { return LinearProgram{{}, std::vector<mpq_class>(n, 0), n}; }

std::expected<std::vector<mpq_class>, LpError> LinearProgram::solve() const {
  const size_t n = nvars;
  if (rows.empty()) {
    for (const mpq_class& c : cost)
      if (c < 0) return std::unexpected(LpError::Unbounded);
    return std::vector<mpq_class>(n, 0);
  }
  size_t s = 0;
  for (const LpRow& r : rows)
    if (r.relation != LpRelation::Eq) ++s;
  const size_t N1 = n + s, R = rows.size();
  Tableau t(R, std::vector<mpq_class>(N1 + R + 1, 0));
  size_t slack = 0;
  for (size_t i = 0; i < R; ++i) {
    const LpRow& row = rows[i];
    for (size_t j = 0; j < row.coefficients.size() && j < n; ++j) t[i][j] = row.coefficients[j];
    if (row.relation != LpRelation::Eq) t[i][n + slack++] = row.relation == LpRelation::Ge ? -1 : 1;
    t[i][N1 + R] = row.rhs;
    // The start basis needs non-negative right-hand sides, so x ≥ -3, stored as x - s = -3,
    // becomes -x + s = 3. The artificial's 1 is set after the flip and stays positive.
    if (row.rhs < 0)
      for (size_t k = 0; k < N1; ++k) t[i][k] = -t[i][k];
    if (row.rhs < 0) t[i][N1 + R] = -row.rhs;
    t[i][N1 + i] = 1;
  }
  std::vector<size_t> basis(R);
  for (size_t i = 0; i < R; ++i) basis[i] = N1 + i;
  std::vector<mpq_class> c1(N1 + R, 0);
  for (size_t i = 0; i < R; ++i) c1[N1 + i] = 1;
  mpq_class value;
  switch (run_phase(t, basis, c1, N1 + R, value)) {
    case Phase::Limit: return std::unexpected(LpError::IterationLimit);
    case Phase::Unbounded: return std::unexpected(LpError::Unbounded);
    case Phase::Optimal: break;
  }
  if (value > 0) return std::unexpected(LpError::Infeasible);
  std::vector<bool> redundant(R, false);
  for (size_t i = 0; i < R; ++i) {
    // An artificial still basic here has value zero, so a pivot on an entry of either sign keeps
    // the point feasible. A row with no entry left among the real columns repeats other rows and
    // is dropped.
    if (basis[i] < N1) continue;
    bool moved = false;
    for (size_t k = 0; k < N1; ++k)
      if (t[i][k] != 0) {
        pivot(t, basis, i, k);
        moved = true;
        break;
      }
    if (!moved) redundant[i] = true;
  }
  Tableau t2;
  std::vector<size_t> b2;
  for (size_t i = 0; i < R; ++i) {
    if (redundant[i]) continue;
    std::vector<mpq_class> row(t[i].begin(), t[i].begin() + N1);
    row.push_back(t[i][N1 + R]);
    t2.push_back(std::move(row));
    b2.push_back(basis[i]);
  }
  std::vector<mpq_class> c2(N1, 0);
  for (size_t j = 0; j < n && j < cost.size(); ++j) c2[j] = cost[j];
  switch (run_phase(t2, b2, c2, N1, value)) {
    case Phase::Limit: return std::unexpected(LpError::IterationLimit);
    case Phase::Unbounded: return std::unexpected(LpError::Unbounded);
    case Phase::Optimal: break;
  }
  std::vector<mpq_class> x(N1, 0);
  for (size_t i = 0; i < t2.size(); ++i) x[b2[i]] = t2[i][N1];
  x.resize(n);
  return x;
}

}  // namespace quorvane::real
