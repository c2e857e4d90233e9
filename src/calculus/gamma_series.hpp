#pragma once
// Taylor coefficients at z = 0 of Γ(1 + z), ψ(1 + z) and ψ₁(1 + z), with
// exact constants: Euler's constant as −ψ(1) (the pool's exact name for it),
// ζ(2m) as a rational multiple of π^(2m), ζ(2m + 1) as zeta(2m + 1).
//   Γ(1 + z)     = exp(ψ(1) z + Σ_{k≥2} (−1)^k ζ(k)/k z^k), each coefficient
//                  an expanded polynomial in the constants
//   ψ(1 + z)     = ψ(1) + Σ_{k≥1} (−1)^(k+1) ζ(k+1) z^k
//   ψ₁(1 + z)    = Σ_{k≥0} (−1)^k (k+1) ζ(k+2) z^k
#include <cstddef>
#include <vector>

#include "calculus/coef.hpp"

namespace quorvane {

enum class GammaFamily { Gamma, Digamma, Trigamma };

// The most coefficients one expansion asks for (the Bernoulli numbers behind
// the even zeta values cost quadratic work).
inline constexpr size_t kGammaSeriesMaxTerms = 256;

// The first n (at most kGammaSeriesMaxTerms) coefficients.
std::vector<Coef> gamma_family_taylor(GammaFamily f, size_t n, CoefRing& ring);

}  // namespace quorvane
