/*
 * Solves a sparse linear system exactly over the rationals by Gaussian elimination and back
 * substitution, then checks the result against the input. Equations wait in buckets keyed by their
 * first column, so entries must be sorted by column. A contradiction gives Inconsistent; too many
 * stored coefficients or a failed check gives GaveUp.
 */
#include "integrate/risch_norman/sparse_solve.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

namespace {

using Entries = std::vector<std::pair<size_t, mpq_class>>;

// e − t·pivot, both sorted by column; zero results dropped.
Entries eliminate(const Entries& e, const mpq_class& t, const Entries& pivot) {
  // A merge of two sorted lists. With e = {0: 2, 2: 3}, t = 2 and pivot = {0: 1, 1: 4}, column 0
  // cancels and the result is {1: -8, 2: 3}.
  Entries out;
  out.reserve(e.size() + pivot.size());
  size_t i = 0, j = 0;
  while (i < e.size() || j < pivot.size()) {
    if (j == pivot.size() || (i < e.size() && e[i].first < pivot[j].first)) {
      out.push_back(e[i++]);
    } else if (i == e.size() || pivot[j].first < e[i].first) {
      mpq_class v = -t * pivot[j].second;
      if (v != 0) out.emplace_back(pivot[j].first, std::move(v));
      ++j;
    } else {
      mpq_class v = e[i].second - t * pivot[j].second;
      if (v != 0) out.emplace_back(e[i].first, std::move(v));
      ++i;
      ++j;
    }
  }
  return out;
}

}  // namespace

std::expected<std::vector<mpq_class>, SolveFailure> solve_sparse_rational(SparseSystem system) {
  auto& eqs = system.equations;
  const size_t n = system.unknowns;
  size_t stored = 0;
  for (const auto& e : eqs) stored += e.entries.size();
  if (stored > kMaxSystemCoefficients) return std::unexpected(SolveFailure::GaveUp);
  // Elimination overwrites the equations, so the final check needs this copy.
  const std::vector<SparseEquation> input = eqs;

  std::vector<std::vector<size_t>> buckets(n);
  for (size_t k = 0; k < eqs.size(); ++k) {
    if (!eqs[k].entries.empty()) {
      const size_t first = eqs[k].entries.front().first;
      if (first >= n) fatal("solve_sparse_rational: a column outside the unknowns");
      buckets[first].push_back(k);
    } else if (eqs[k].rhs != 0) {
      return std::unexpected(SolveFailure::Inconsistent);
    }
  }
  std::vector<std::pair<size_t, size_t>> pivots;  // (equation, unknown)
  for (size_t j = 0; j < n; ++j) {
    std::vector<size_t> bucket = std::move(buckets[j]);
    buckets[j].clear();
    if (bucket.empty()) continue;
    budget_poll();
    // The shortest equation is the pivot, which limits the new entries its subtraction can create.
    const size_t p = *std::min_element(bucket.begin(), bucket.end(), [&](size_t a, size_t b) {
      return eqs[a].entries.size() < eqs[b].entries.size();
    });
    SparseEquation& piv = eqs[p];
    if (piv.entries.empty()) fatal("solve_sparse_rational: a pivot without entries");
    // Must be a copy: the loop below overwrites the first entry itself.
    const mpq_class lead = piv.entries.front().second;
    for (auto& [c, a] : piv.entries) a /= lead;
    piv.rhs /= lead;
    pivots.emplace_back(p, j);
    for (size_t k : bucket) {
      if (k == p) continue;
      budget_poll();
      SparseEquation& e = eqs[k];
      const mpq_class t = e.entries.front().second;
      const size_t before = e.entries.size();
      // t is the leading coefficient and the pivot's is 1, so column j cancels. The equation's new
      // first column is greater than j, so its next bucket is still to come.
      e.entries = eliminate(e.entries, t, piv.entries);
      e.rhs -= t * piv.rhs;
      stored = stored - before + e.entries.size();
      if (stored > kMaxSystemCoefficients) return std::unexpected(SolveFailure::GaveUp);
      if (!e.entries.empty()) {
        buckets[e.entries.front().first].push_back(k);
      } else if (e.rhs != 0) {
        return std::unexpected(SolveFailure::Inconsistent);
      }
    }
  }
  // Unknowns without a pivot stay 0. Going backwards, the later columns of a pivot equation
  // already have their values: x0 + 2·x1 = 3 with x1 free gives x0 = 3.
  std::vector<mpq_class> value(n);
  for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
    const SparseEquation& e = eqs[it->first];
    mpq_class v = e.rhs;
    for (size_t k = 1; k < e.entries.size(); ++k) v -= e.entries[k].second * value[e.entries[k].first];
    value[it->second] = std::move(v);
  }
  for (const SparseEquation& e : input) {
    budget_poll();
    mpq_class s = 0;
    for (const auto& [c, a] : e.entries)
      if (value[c] != 0) s += a * value[c];
    if (s != e.rhs) return std::unexpected(SolveFailure::GaveUp);
  }
  return value;
}

}  // namespace quorvane
