#pragma once
// The differential field K = ℚ(x, θ₁…θₖ, ℓ₁…ℓₘ) of one integrand: θᵢ = exp(aᵢ)
// over one reduced basis of the lattice its exponential arguments span, and
// ℓⱼ = log(uⱼ) its logarithm nodes. Built once per call of the integrator; it
// also carries the derivation v′ = N_v / D of every variable.
#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "integrate/risch_norman/outcome.hpp"
#include "kernel/pool.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"

namespace quorvane {

inline constexpr uint8_t kExpGenerator = 0;
inline constexpr uint8_t kLogGenerator = 1;

struct NormanRing {
  // [x, θ₁…θₖ, ℓ₁…ℓₘ]; every polynomial of the ring is over exactly this list.
  std::vector<ExprId> vars;
  // One per generator (vars[1..]): kExpGenerator first, then kLogGenerator.
  std::vector<uint8_t> kinds;
  MultiPoly denominator;                       // D
  std::vector<MultiPoly> derivative_numerators;  // N_v, v′ = N_v / D; N_x = D
  // The exponential atoms: plain atoms, then logarithm atoms, then the Integer 1.
  std::vector<ExprId> atoms;
  // Row i−1 belongs to θᵢ: θᵢ = exp(Σⱼ basis[i−1][j]/scale · atoms[j]).
  std::vector<std::vector<mpz_class>> basis;
  std::vector<size_t> pivots;
  mpz_class scale = 1;

  size_t exp_count() const { return basis.size(); }
};

// f already simplified by the caller.
NormanOr<NormanRing> build_norman_ring(ExprPool& pool, ExprId f, ExprId x);

// e′ in the ring: differentiated, simplified and converted.
NormanOr<RationalFunction> ring_derivative(const NormanRing& ring, ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane
