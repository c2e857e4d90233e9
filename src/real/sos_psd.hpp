#pragma once
// The PSD Gram route: p = mᵀ·X·m with X positive semidefinite over a monomial
// basis m. The coefficient-matching conditions are solved exactly into an
// affine family of rational symmetric matrices; monomials that no PSD member
// can use are dropped exactly first; the float search proposes members, which
// are rounded and checked exactly, with face and symmetry reductions when the
// plain search fails.
#include <optional>
#include <vector>

#include "real/ratpoly.hpp"
#include "real/sos_cert.hpp"
#include "real/sos_round.hpp"

namespace quorvane::real {

inline constexpr size_t kMaxGramBasis = 90;

// The exact affine family over `basis` (the solution set of the coefficient
// equations, as Gauss–Jordan elimination gives it), or nothing when no member
// reproduces p.
std::optional<GramFamily> gram_family(const RatPoly& p, std::vector<Exponents> basis);
// The family after dropping, repeatedly, every basis monomial whose diagonal
// entry is zero in every member (a PSD member is zero in that row and column);
// nothing when none reproduces p or it has more than kMaxGramDirections.
std::optional<GramFamily> reduced_gram_family(const RatPoly& p, uint32_t h);
// Squares of an exactly verified decomposition of p over the degree-h basis,
// or nothing (which proves nothing about p).
std::optional<std::vector<WeightedSquare>> psd_gram_certificate(const RatPoly& p, uint32_t h);

}  // namespace quorvane::real
