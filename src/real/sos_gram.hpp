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
// in a sum of squares the extreme powers of every variable (and the extreme
// total degrees) of the squares' terms double into p's without cancelling.
std::vector<Exponents> pruned_basis(const RatPoly& p, uint32_t h);
inline constexpr size_t kMaxDsosBasis = 30;
std::optional<std::vector<WeightedSquare>> dsos_search(const RatPoly& p, uint32_t k);

}  // namespace quorvane::real
