#pragma once
// A bound B* on deg num − deg den of every a_i of every solution of the
// coupled system a_k' + Σ_i A[k][i]·a_i = b_k: from the leading matrix at
// infinity after the weight shifts c_k = x^(k·t)·a_k (t = 0 … 4), and, for a
// radical y^m = a(x) with deg a coprime to m, from the valuation at the one
// place at infinity. The least of the bounds found is returned.
#include <cstdint>
#include <expected>
#include <optional>

#include "integrate/risch/rde/algebraic_blocks.hpp"
#include "integrate/risch/rde/outcome.hpp"

namespace quorvane {

// Largest integer searched among the eigenvalues of a leading matrix.
inline constexpr int64_t kMaxAlgDegreeSearch = 256;

// max over k < min(end, h.size()) with h_k ≠ 0 of (deg num − deg den of h_k)·r + k·s.
std::optional<int64_t> weighted_degree_at_infinity(const AlgElem& h, size_t end, int64_t r, int64_t s);

// NoCompleteBound or ResidueSearchCap (the last failing shift) when nothing
// gives a bound.
std::expected<int64_t, AlgRdeError> alg_rde_degree_bound(const AlgField& field, const AlgRdeSystem& s,
                                                         const AlgElem& f, const AlgElem& g);

}  // namespace quorvane
