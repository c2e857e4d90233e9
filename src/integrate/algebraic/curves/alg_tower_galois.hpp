#pragma once
// The residue field Q(α, β) of a place of degree 2 on y² = P, α² = a,
// β² = e₀ + e₁α, and its four conjugate places (s ± α, ±β), (s − α, ±β′)
// with β′² = e₀ − e₁α, written exactly in one field: either Q(β) itself with
// its four automorphisms when it is normal over Q, or the degree-8 field
// Q(α, β, β′). One primitive element carries all three roots, so the
// embedding of α, β and β′ is the same for every conjugate place.
#include <gmpxx.h>

#include <array>
#include <optional>
#include <utility>

#include "integrate/algebraic/curves/alg_tower.hpp"

namespace quorvane {

// (p, q) with (p + q·√c)² = a + b·√c, p ≥ 0; none when no rational pair
// exists or when b = 0, a is no rational square and c = 0.
std::optional<std::pair<mpq_class, mpq_class>> rational_denest(const mpq_class& a, const mpq_class& b,
                                                               const mpq_class& c);

struct GaloisQuartic {
  QPoly min_poly, alpha, beta;
  // Images of θ sending (α, β) to (α, β), (α, −β), (−α, β′), (−α, −β′).
  std::array<QPoly, 4> automorphisms;
};

struct OcticClosure {
  QPoly min_poly, alpha, beta, beta_conj;
};

// r = t² − a with a not a rational square, e = e₀ + e₁·t. None whenever the
// construction or one of its verifications fails.
std::optional<GaloisQuartic> galois_quartic_tower(const QPoly& r, const QPoly& e);
std::optional<OcticClosure> galois_closure_octic(const QPoly& r, const QPoly& e);

}  // namespace quorvane
