#pragma once
// Reductions of the Gram family for when rounding fails because every PSD
// member is singular (face reduction: approximate common kernel vectors of
// the float candidates, rounded, give exact conditions X·v = 0), or when the
// target is invariant under permutations and sign changes of its variables
// (symmetry reduction: the group average of a PSD member is a PSD member).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "real/sos_round.hpp"

namespace quorvane::real {

struct SignedPermutation {
  std::vector<size_t> perm;     // x_l ↦ signs_l·x_{perm[l]}
  std::vector<int8_t> signs;    // +1 or −1 per variable
};
using BasisMap = std::vector<std::pair<size_t, int>>;  // image of m_i is sign·m_j

std::optional<std::vector<WeightedSquare>> face_reduction_retry(const GramFamily& family,
                                                                const std::vector<FMatrix>& candidates);
std::optional<std::vector<WeightedSquare>> symmetry_reduction(const GramFamily& family);

std::optional<std::vector<QVector>> rationalize_vectors(const std::vector<std::vector<double>>& vectors,
                                                        int64_t max_den);
std::pair<Exponents, int> permute_monomial(const SignedPermutation& g, const Exponents& e);
BasisMap basis_permutation(const SignedPermutation& g, const std::vector<Exponents>& basis);
std::vector<std::vector<size_t>> all_permutations(size_t nvars);
// The signed permutations that leave p unchanged, the identity first; empty
// when there are more than 6 variables (the group search is capped there).
std::vector<SignedPermutation> symmetry_group(const RatPoly& p);
// (1/|G|)·Σ_g T_g(X), T_g(X)[j_i][j_k] = ε_i·ε_k·X_ik.
QMatrix reynolds_average(const QMatrix& x, const std::vector<BasisMap>& maps);

}  // namespace quorvane::real
