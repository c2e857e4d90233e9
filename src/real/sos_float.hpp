#pragma once
// The floating-point Gram search: floating point proposes, exact arithmetic
// decides. Alternating projections between the PSD cone (through a Jacobi
// eigendecomposition) and the affine Gram family of p look for a Gram matrix
// with positive eigenvalues; it is rounded to rationals by continued
// fractions, put back exactly on the affine family, and accepted only after
// an exact L·D·Lᵀ factorisation with non-negative pivots.
#include <cstdint>
#include <optional>
#include <vector>

#include "real/ratpoly.hpp"
#include "real/sos_cert.hpp"

namespace quorvane::real {

inline constexpr size_t kMaxFloatGramBasis = 30;

// The continued-fraction convergent of x with the largest denominator within
// the bound (40 partial quotients at most); absent for NaN, infinities and
// when not even the first convergent fits.
std::optional<mpq_class> float_to_rational_cf(double x, int64_t max_denominator);

std::optional<std::vector<WeightedSquare>> float_gram_certificate(const RatPoly& p, uint32_t k);

}  // namespace quorvane::real
