#pragma once
// Rational points of y² = P(x), P a squarefree cubic over Q, with the point
// at infinity as the origin of the group law, and the exact torsion test of
// a Q-linear combination of such points. By Mazur's theorem a torsion point
// of an elliptic curve over Q has order at most 12, so a point none of whose
// first twelve multiples is the origin is of infinite order: a proof, not a
// search that gave up.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

struct CubicPoint {
  mpq_class x, y;
  bool at_infinity = false;
};

enum class TorsionVerdict : uint8_t { Torsion, NonTorsion, Undecided };

struct TorsionResult {
  TorsionVerdict verdict = TorsionVerdict::Undecided;
  uint32_t order = 0;  // Torsion only: the least m with m·S = 0 (1 for S = 0)
};

// Σ cⱼ·Pⱼ for rational cⱼ on y² = P: torsion exactly when the integer
// combination L·Σ cⱼ·Pⱼ is, L the common denominator. Undecided when P is
// not a squarefree cubic, a point is not on the curve, or the integer
// multipliers or the coordinates grow past the caps of the exact arithmetic.
TorsionResult cubic_torsion(const QPoly& P, const std::vector<std::pair<mpq_class, CubicPoint>>& combination);

}  // namespace quorvane
