#include "real/sos_psd.hpp"

#include <map>

#include "budget/budget.hpp"
#include "real/sos_gram.hpp"
#include "real/sos_reduce.hpp"

namespace quorvane::real {

std::optional<GramFamily> gram_family(const RatPoly& p, std::vector<Exponents> basis) {
  const size_t n = basis.size(), npairs = n * (n + 1) / 2, nv = p.nvars;
  std::map<Exponents, QVector> rows;
  size_t l = 0;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    for (size_t j = i; j < n; ++j, ++l) {
      Exponents mu(nv);
      for (size_t v = 0; v < nv; ++v) mu[v] = basis[i][v] + basis[j][v];
      QVector& row = rows.try_emplace(std::move(mu), QVector(npairs, 0)).first->second;
      row[l] = i == j ? 1 : 2;
    }
  }
  for (const auto& [e, c] : p.terms) rows.try_emplace(e, QVector(npairs, 0));
  QMatrix a;
  QVector rhs;
  for (auto& [e, row] : rows) {
    a.push_back(std::move(row));
    rhs.push_back(p.coeff(e));
  }
  auto sol = solve_affine(a, rhs);
  if (!sol) return std::nullopt;
  GramFamily f{nv, std::move(basis), p, {}, {}};
  if (sol->particular.size() != npairs) sol->particular.assign(npairs, 0);  // no rows: the empty basis
  f.offset = symmetric_from_upper(n, sol->particular);
  for (const QVector& z : sol->nullspace) {
    budget_poll();
    f.directions.push_back(symmetric_from_upper(n, z));
  }
  return f;
}

std::optional<GramFamily> reduced_gram_family(const RatPoly& p, uint32_t h) {
  auto pruned = pruned_basis(p, h);
  // Dense exact rows over n(n+1)/2 pair columns: larger bases are not searched.
  if (!pruned || pruned->size() > kMaxGramBasis) return std::nullopt;
  std::vector<Exponents> basis = std::move(*pruned);
  for (;;) {
    auto f = gram_family(p, basis);
    if (!f) return std::nullopt;
    std::vector<Exponents> kept;
    for (size_t i = 0; i < basis.size(); ++i) {
      bool forced_zero = sgn(f->offset[i][i]) == 0;
      for (size_t k = 0; k < f->directions.size() && forced_zero; ++k) forced_zero = sgn(f->directions[k][i][i]) == 0;
      if (!forced_zero) kept.push_back(basis[i]);
    }
    if (kept.size() == basis.size()) return f;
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
