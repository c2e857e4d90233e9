#pragma once
// Monomial bases of Gram matrices and the diagonally dominant search: p as a
// non-negative combination of squares of unit vectors and scaled pairs over a
// monomial basis, found by an exact linear program.
#include <optional>
#include <vector>

#include "real/ratpoly.hpp"
#include "real/sos_cert.hpp"

namespace quorvane::real {

// Exponent vectors of total degree ≤ h, by degree, then lexicographically.
std::vector<Exponents> monomial_basis(size_t n, uint32_t h);
// The basis without monomials that cannot occur in any SOS decomposition of p:
// the terms of the squares lie in half the Newton polytope of p (their extreme
// terms double into p's without cancelling). A box of per-variable and total
// degree bounds first, then the exact polytope test for moderate sizes.
// Absent when more than kMaxBasisCandidates monomials survive the box.
inline constexpr size_t kMaxBasisCandidates = 20000;
std::optional<std::vector<Exponents>> pruned_basis(const RatPoly& p, uint32_t h);
// C(n + h, n), the size of monomial_basis(n, h), saturating.
size_t monomial_count(size_t n, uint32_t h);
inline constexpr size_t kMaxDsosBasis = 30;
std::optional<std::vector<WeightedSquare>> dsos_search(const RatPoly& p, uint32_t k);

}  // namespace quorvane::real
