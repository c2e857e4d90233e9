#include "real/sos_psd.hpp"

#include <map>

#include "budget/budget.hpp"
#include "real/sos_gram.hpp"

namespace quorvane::real {

std::optional<std::pair<std::vector<std::vector<mpq_class>>, std::vector<mpq_class>>> ldl_psd(
    std::vector<std::vector<mpq_class>> a) {
  const size_t m = a.size();
  std::vector<std::vector<mpq_class>> cols;
  std::vector<mpq_class> pivots;
  for (size_t k = 0; k < m; ++k) {
    budget_poll();
    const mpq_class d = a[k][k];
    if (d < 0) return std::nullopt;
    if (d == 0) {
      // A zero pivot of a PSD matrix has a zero row.
      for (size_t i = k + 1; i < m; ++i)
        if (a[i][k] != 0) return std::nullopt;
      continue;
    }
    std::vector<mpq_class> col(m, 0);
    col[k] = 1;
    for (size_t i = k + 1; i < m; ++i) col[i] = a[i][k] / d;
    for (size_t i = k + 1; i < m; ++i) {
      if (a[i][k] == 0) continue;
      for (size_t j = k + 1; j <= i; ++j) {
        if (a[j][k] == 0) continue;
        a[i][j] -= a[i][k] * a[j][k] / d;
        a[j][i] = a[i][j];
      }
    }
    cols.push_back(std::move(col));
    pivots.push_back(d);
  }
  return std::pair{std::move(cols), std::move(pivots)};
}

std::optional<std::vector<WeightedSquare>> psd_gram_certificate(const RatPoly& p, uint32_t k) {
  const size_t n = p.nvars;
  const std::vector<Exponents> B = pruned_basis(p, k);
  const size_t m = B.size();
  if (m == 0 || m > kMaxPsdBasis) return std::nullopt;
  // Weight of every monomial: one per diagonal entry, two per off-diagonal pair.
  std::map<Exponents, mpq_class> weight;
  auto product = [&](size_t i, size_t j) {
    Exponents e(n);
    for (size_t v = 0; v < n; ++v) e[v] = B[i][v] + B[j][v];
    return e;
  };
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i; j < m; ++j) weight[product(i, j)] += i == j ? 1 : 2;
  for (const auto& [e, c] : p.terms)
    if (!weight.count(e)) return std::nullopt;  // a monomial the basis cannot produce
  std::vector<std::vector<mpq_class>> gram(m, std::vector<mpq_class>(m, 0));
  for (size_t i = 0; i < m; ++i) {
    budget_poll();
    for (size_t j = i; j < m; ++j) {
      const Exponents e = product(i, j);
      gram[i][j] = gram[j][i] = p.coeff(e) / weight.at(e);
    }
  }
  auto f = ldl_psd(std::move(gram));
  if (!f) return std::nullopt;
  std::vector<WeightedSquare> out;
  for (size_t c = 0; c < f->first.size(); ++c) {
    RatPoly q{n, {}};
    for (size_t i = 0; i < m; ++i)
      if (f->first[c][i] != 0) q = RatPoly::add(q, RatPoly::monomial(n, B[i], f->first[c][i]));
    push_weighted_square(out, f->second[c], std::move(q));
  }
  return out;
}

}  // namespace quorvane::real
