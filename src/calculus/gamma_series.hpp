#pragma once
// Taylor coefficients at z = 0 of Γ(a + z), ψ(a + z) and ψ₁(a + z) for the
// anchors a = 1 and a = 1/2, with exact constants: Euler's constant as −ψ(1)
// (the pool's exact name for it), ζ(2m) as a rational multiple of π^(2m),
// ζ(2m + 1) as zeta(2m + 1). With c_k = 1 at a = 1 and c_k = 2^k − 1 at
// a = 1/2 (ψ^(k−1)(1/2) = (2^k − 1) ψ^(k−1)(1) for k ≥ 2, ψ(1/2) = ψ(1) − 2 log 2):
//   Γ(a + z)     = Γ(a) exp(ψ(a) z + Σ_{k≥2} (−1)^k c_k ζ(k)/k z^k), each
//                  coefficient an expanded polynomial in the constants,
//                  Γ(1/2) = √π
//   ψ(a + z)     = ψ(a) + Σ_{k≥1} (−1)^(k+1) c_(k+1) ζ(k+1) z^k
//   ψ₁(a + z)    = Σ_{k≥0} (−1)^k (k+1) c_(k+2) ζ(k+2) z^k
#include <cstddef>
#include <vector>

#include "calculus/coef.hpp"

namespace quorvane {

enum class GammaFamily { Gamma, Digamma, Trigamma };
enum class GammaAnchor { One, Half };

// The most coefficients one expansion asks for (the Bernoulli numbers behind
// the even zeta values cost quadratic work).
inline constexpr size_t kGammaSeriesMaxTerms = 256;

// The first n (at most kGammaSeriesMaxTerms) coefficients.
std::vector<Coef> gamma_family_taylor(GammaFamily f, GammaAnchor a, size_t n, CoefRing& ring);

}  // namespace quorvane
