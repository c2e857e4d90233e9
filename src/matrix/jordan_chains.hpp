#pragma once
// Jordan chains of one eigenvalue from the nullities of the powers of
// N = M − λI, over any exact field given as an adaptor with
//   Vec, Mat; Mat product(Mat, Mat); Vec apply(Mat, Vec);
//   expected<vector<Vec>, EliminationStop> kernel(Mat);
//   expected<size_t, EliminationStop> rank(vector<Vec>).
// Each chain is accepted only when it keeps every chosen vector independent,
// so the chains of one eigenvalue always form part of an invertible P.
#include <algorithm>
#include <expected>
#include <vector>

#include "matrix/elimination.hpp"
#include "matrix/matrix_errors.hpp"

namespace quorvane {

template <class Vec>
struct JordanChain {
  size_t size;
  std::vector<Vec> vectors;  // N^(s−1)·v, …, N·v, v
};

template <class F>
std::expected<std::vector<JordanChain<typename F::Vec>>, EliminationStop> jordan_chains(
    F& field, const typename F::Mat& n_mat, const typename F::Mat& identity, uint64_t multiplicity) {
  using Vec = typename F::Vec;
  using Mat = typename F::Mat;
  std::vector<size_t> nullity{0};
  std::vector<Mat> powers{identity};
  for (uint64_t k = 1; k <= multiplicity; ++k) {
    if (auto b = budget_step()) return std::unexpected(EliminationStop{std::nullopt, b});
    powers.push_back(field.product(powers.back(), n_mat));
    auto ker = field.kernel(powers.back());
    if (!ker) return std::unexpected(ker.error());
    nullity.push_back(ker->size());
  }
  std::vector<size_t> sizes;
  for (size_t c = multiplicity; c >= 1; --c) {
    const size_t at_least_c = nullity[c] - nullity[c - 1];
    const size_t at_least_next = c + 1 <= multiplicity ? nullity[c + 1] - nullity[c] : 0;
    for (size_t k = at_least_next; k < at_least_c; ++k) sizes.push_back(c);
  }
  std::vector<JordanChain<Vec>> chains;
  std::vector<Vec> chosen;
  for (size_t s : sizes) {
    auto ker = field.kernel(powers[s]);
    if (!ker) return std::unexpected(ker.error());
    std::vector<Vec> candidates = *ker;
    for (size_t i = 0; i < ker->size(); ++i)
      for (size_t j = i + 1; j < ker->size(); ++j) candidates.push_back(field.sum((*ker)[i], (*ker)[j]));
    bool taken = false;
    for (const Vec& v : candidates) {
      if (auto b = budget_step()) return std::unexpected(EliminationStop{std::nullopt, b});
      std::vector<Vec> chain{v};
      for (size_t k = 1; k < s; ++k) chain.push_back(field.apply(n_mat, chain.back()));
      std::vector<Vec> all = chosen;
      all.insert(all.end(), chain.begin(), chain.end());
      auto r = field.rank(all);
      if (!r) return std::unexpected(r.error());
      if (*r != all.size()) continue;
      std::reverse(chain.begin(), chain.end());
      chosen = std::move(all);
      chains.push_back({s, std::move(chain)});
      taken = true;
      break;
    }
    if (!taken) return std::unexpected(EliminationStop{});
  }
  return chains;
}

}  // namespace quorvane
