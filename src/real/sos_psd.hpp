#pragma once
// The PSD Gram route without floating point: over the pruned monomial basis,
// the Gram matrix that spreads every coefficient of p evenly over the entries
// that produce its monomial (the least-norm member of the affine Gram family)
// is factored exactly as L·D·Lᵀ; non-negative pivots give the squares.
#include <optional>
#include <vector>

#include "real/ratpoly.hpp"
#include "real/sos_cert.hpp"

namespace quorvane::real {

inline constexpr size_t kMaxPsdBasis = 90;

// Squares of an exact decomposition of p, or nothing when that Gram matrix
// is not positive semidefinite (which proves nothing about p).
std::optional<std::vector<WeightedSquare>> psd_gram_certificate(const RatPoly& p, uint32_t k);
// The exact L·D·Lᵀ factorisation of a symmetric rational matrix: the columns of
// L and the pivots, or nothing when the matrix is not positive semidefinite.
std::optional<std::pair<std::vector<std::vector<mpq_class>>, std::vector<mpq_class>>> ldl_psd(
    std::vector<std::vector<mpq_class>> a);

}  // namespace quorvane::real
