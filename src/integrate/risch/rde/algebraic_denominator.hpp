#pragma once
// A common denominator E of every solution (a_i) of the coupled system
// a_k' + Σ_i A[k][i]·a_i = b_k over Q(x): the part gcd(D_b, D_b') forced by b,
// times, for each positive integer e that is an eigenvalue of the residue
// matrix of A at some pole, the factor of A's pole polynomial at whose roots
// it is, to the power e. A's poles must be simple.
#include <expected>

#include "integrate/risch/rde/algebraic_blocks.hpp"
#include "integrate/risch/rde/outcome.hpp"

namespace quorvane {

// Largest integer residue searched, largest regular representation of the
// residue matrix (n·deg D_A), largest degree of a determinant interpolated,
// and largest degree of the residue part of E.
inline constexpr int64_t kMaxAlgResidueSearch = 256;
inline constexpr size_t kMaxAlgResidueDimension = 256;
inline constexpr int64_t kMaxAlgDeterminantDegree = 512;
inline constexpr int64_t kMaxAlgDenominatorDegree = 512;

// The monic E, or NoCompleteBound (a pole of A of order ≥ 2),
// ResidueSearchCap or AnsatzSizeCap.
std::expected<QPoly, AlgRdeError> alg_rde_denominator_bound(const AlgRdeSystem& s);

}  // namespace quorvane
