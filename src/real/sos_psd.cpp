#include "real/sos_psd.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "real/sos_gram.hpp"
#include "real/sos_reduce.hpp"

namespace quorvane::real {

namespace {

// The coefficient-matching system p = mᵀ·X·m over the pairs (i ≤ j): every
// pair enters exactly one equation (that of m_i + m_j), so the equations have
// disjoint supports, and Gauss–Jordan elimination reduces to each equation on
// its own: its first pair is the pivot, the others are free. The groups are
// kept by monomial, the pairs in pair order.
struct PairGroups {
  std::map<Exponents, std::vector<size_t>> pairs;  // pair numbers, ascending
  bool consistent = true;
  size_t directions = 0;
};

PairGroups pair_groups(const RatPoly& p, const std::vector<Exponents>& basis) {
  const size_t n = basis.size(), nv = p.nvars;
  PairGroups g;
  size_t l = 0;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    for (size_t j = i; j < n; ++j, ++l) {
      Exponents mu(nv);
      for (size_t v = 0; v < nv; ++v) mu[v] = basis[i][v] + basis[j][v];
      g.pairs[std::move(mu)].push_back(l);
    }
  }
  for (const auto& [e, c] : p.terms)
    if (!g.pairs.count(e)) g.consistent = false;
  g.directions = n * (n + 1) / 2 - g.pairs.size();
  return g;
}

}  // namespace

std::optional<GramFamily> gram_family(const RatPoly& p, std::vector<Exponents> basis) {
  const size_t n = basis.size(), npairs = n * (n + 1) / 2;
  const PairGroups groups = pair_groups(p, basis);
  if (!groups.consistent) return std::nullopt;
  std::vector<bool> diagonal(npairs, false);
  for (size_t i = 0, l = 0; i < n; l += n - i, ++i) diagonal[l] = true;
  auto weight = [&](size_t l) { return mpq_class(diagonal[l] ? 1 : 2); };
  QVector particular(npairs, 0);
  std::vector<std::pair<size_t, QVector>> free_columns;  // (free column, nullspace vector)
  for (const auto& [mu, ls] : groups.pairs) {
    budget_poll();
    const size_t pivot = ls.front();
    particular[pivot] = p.coeff(mu) / weight(pivot);
    for (size_t k = 1; k < ls.size(); ++k) {
      QVector z(npairs, 0);
      z[ls[k]] = 1;
      z[pivot] = -weight(ls[k]) / weight(pivot);
      free_columns.emplace_back(ls[k], std::move(z));
    }
  }
  std::sort(free_columns.begin(), free_columns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  GramFamily f{p.nvars, std::move(basis), p, symmetric_from_upper(n, particular), {}};
  for (const auto& [col, z] : free_columns) {
    budget_poll();
    f.directions.push_back(symmetric_from_upper(n, z));
  }
  return f;
}

std::optional<GramFamily> reduced_gram_family(const RatPoly& p, uint32_t h) {
  auto pruned = pruned_basis(p, h);
  if (!pruned || pruned->size() > kMaxGramBasis) return std::nullopt;
  std::vector<Exponents> basis = std::move(*pruned);
  for (;;) {
    const PairGroups groups = pair_groups(p, basis);
    if (!groups.consistent) return std::nullopt;
    // X_ii is zero in every member when its monomial 2·m_i arises from that
    // diagonal pair alone and is no term of p.
    std::vector<Exponents> kept;
    for (const Exponents& m : basis) {
      Exponents twice(m.size());
      for (size_t v = 0; v < m.size(); ++v) twice[v] = 2 * m[v];
      if (groups.pairs.at(twice).size() > 1 || sgn(p.coeff(twice)) != 0) kept.push_back(m);
    }
    if (kept.size() == basis.size()) {
      // Families too wide for the float search are not built at all.
      if (groups.directions > kMaxGramDirections) return std::nullopt;
      return gram_family(p, std::move(basis));
    }
    basis = std::move(kept);
  }
}

std::optional<std::vector<WeightedSquare>> psd_gram_certificate(const RatPoly& p, uint32_t h) {
  auto family = reduced_gram_family(p, h);
  if (!family) return std::nullopt;
  PsdSearchOutcome outcome = psd_search_round(*family);
  if (outcome.squares) return outcome.squares;
  if (outcome.candidates.empty()) return std::nullopt;
  if (auto squares = face_reduction_retry(*family, outcome.candidates)) return squares;
  const size_t c = family->directions.size();
  if (p.nvars >= 1 && p.nvars <= 6 && c >= 100) return symmetry_reduction(*family);
  return std::nullopt;
}

}  // namespace quorvane::real
