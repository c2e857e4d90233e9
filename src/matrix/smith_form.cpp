// Elimination by unimodular row and column operations: each pivot is brought
// to the gcd of its row and column, made monic, and the diagonal is then
// repaired pair by pair into a divisibility chain.
#include "matrix/smith_form.hpp"

#include "matrix/matrix_errors.hpp"

namespace quorvane::normal_form {

namespace {

using P = RatUniPoly;

const P& one() {
  static const P k = P::constant(1);
  return k;
}

// Rows r1, r2 (or columns, when `columns`) become α·L1 + β·L2 and γ·L1 + δ·L2.
void combine(PolyGrid& a, size_t from, bool columns, size_t l1, size_t l2, const P& al, const P& be, const P& ga,
             const P& de) {
  const size_t len = columns ? a.size() : a[0].size();
  for (size_t k = from; k < len; ++k) {
    P& x = columns ? a[k][l1] : a[l1][k];
    P& y = columns ? a[k][l2] : a[l2][k];
    const P old = x;
    x = P::add(P::mul(al, old), P::mul(be, y));
    y = P::add(P::mul(ga, old), P::mul(de, y));
  }
}

// Clears row k and column k of the subgrid starting at (k, k); returns the pivot.
std::expected<P, BudgetError> clear_pivot(PolyGrid& a, size_t k) {
  const size_t m = a.size(), n = a[0].size();
  size_t i = k;
  while (i < m && a[i][k].is_zero()) ++i;
  if (i < m && i != k) std::swap(a[i], a[k]);
  if (a[k][k].is_zero()) {
    size_t j = k;
    while (j < n && a[k][j].is_zero()) ++j;
    if (j < n && j != k)
      for (auto& row : a) std::swap(row[j], row[k]);
  }
  while (!a[k][k].is_zero()) {
    if (auto b = budget_step()) return std::unexpected(*b);
    bool clear = true;
    for (size_t r = k + 1; r < m; ++r) clear &= a[r][k].is_zero();
    for (size_t c = k + 1; c < n; ++c) clear &= a[k][c].is_zero();
    if (clear) break;
    for (int pass = 0; pass < 2; ++pass) {
      const bool cols = pass == 1;
      const size_t end = cols ? n : m;
      for (size_t l = k + 1; l < end; ++l) {
        const P& e = cols ? a[k][l] : a[l][k];
        if (e.is_zero()) continue;
        const P p = a[k][k];
        const P entry = e;
        auto [q, r] = P::divrem(entry, p);
        if (r.is_zero()) {
          combine(a, k, cols, k, l, one(), P{}, P::sub(P{}, q), one());
        } else {
          auto [s, t, g] = P::xgcd(p, entry);
          combine(a, k, cols, k, l, s, t, P::exquo(entry, g), P::sub(P{}, P::exquo(p, g)));
        }
      }
    }
  }
  P pivot = a[k][k];
  if (!pivot.is_zero()) pivot = pivot.monic();
  return pivot;
}

}  // namespace

std::expected<std::vector<RatUniPoly>, BudgetError> smith_diagonal(PolyGrid a) {
  if (a.empty() || a[0].empty()) return std::vector<RatUniPoly>{};
  const size_t d = std::min(a.size(), a[0].size());
  std::vector<P> pivots;
  for (size_t k = 0; k < d; ++k) {
    auto p = clear_pivot(a, k);
    if (!p) return std::unexpected(p.error());
    pivots.push_back(std::move(*p));
  }
  // Rebuild the chain from the innermost pivot outward.
  std::vector<P> chain;
  for (size_t k = d; k-- > 0;) {
    if (pivots[k].is_zero()) {
      chain.push_back(P{});
      continue;
    }
    chain.insert(chain.begin(), pivots[k]);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      const P& x = chain[i];
      const P& y = chain[i + 1];
      if (y.is_zero()) break;
      if (P::divrem(y, x).second.is_zero()) break;
      auto [s, t, g] = P::xgcd(x, y);
      P next = P::mul(y, P::exquo(x, g));
      chain[i] = std::move(g);
      chain[i + 1] = std::move(next);
    }
  }
  return chain;
}

}  // namespace quorvane::normal_form
