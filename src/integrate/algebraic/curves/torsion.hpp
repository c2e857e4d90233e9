#pragma once
// Whether a divisor class on y² = P(x), P of odd degree 2g + 1 ≥ 3, is torsion
// in the Jacobian, and its order: the class is reduced modulo a few small
// primes of good reduction, its order is found in each finite Jacobian, and
// the one order it can have if it is torsion is checked over Q. Reduction is
// injective on torsion at odd primes of good reduction (for places over a
// number field, at the unramified prime of degree one that a simple root of
// the field's polynomial modulo p picks), so orders whose l-parts disagree
// prove non-torsion; every other verdict rests on the exact check, and what
// cannot be checked is undecided. Genus one is served too: over a number
// field Mazur's bound on rational torsion no longer applies, reduction does.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/move_root.hpp"
#include "integrate/base/integration_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct TorsionVerdict {
  enum class Tag : uint8_t { Torsion = 0, NonTorsion = 1, Undecided = 2 };
  Tag tag = Tag::Undecided;
  uint32_t order = 1;  // the exact order, for Torsion only
  bool operator==(const TorsionVerdict&) const = default;
};

// A place of higher degree: x = x_poly(t), y = y_poly(t) with t a root of
// minpoly, counted `coefficient` times at every conjugate (all_conjugates) or
// at one of them.
struct ResiduePlace {
  QPoly minpoly, x_poly, y_poly;
  mpz_class coefficient;
  bool all_conjugates = true;
};

// At most this many primes are used, all odd and below kLastPrime.
inline constexpr size_t kTorsionPrimes = 4;
inline constexpr uint64_t kLastPrime = 199;
// Caps fixed before any work: the genus, and the number of additions the order
// search at one prime may take (a prime whose Hasse–Weil bound passes it is skipped).
inline constexpr uint64_t kMaxTorsionGenus = 32;
inline constexpr uint64_t kMaxOrderSearch = uint64_t(1) << 20;

// The verdict for D = Σ k·(Q − ∞) over the points plus, for each place, its
// coefficient times its (selected) conjugate points minus ∞. A zero P is
// refused (E-INT-001); any other shape the test does not serve is undecided.
std::expected<TorsionVerdict, IntegrationError> torsion_order_by_reduction(const QPoly& p,
                                                                           const std::vector<DivisorPoint>& points,
                                                                           const std::vector<ResiduePlace>& places);

// For each (prime, order) whose prime is not l, the exponent of l in the order.
// An order 0 or an l below 2 is refused (E-INT-001): no exponent is defined.
std::expected<std::vector<uint32_t>, IntegrationError> prime_valuations_except(
    const std::vector<std::pair<uint64_t, uint64_t>>& pairs, uint64_t l);

}  // namespace quorvane
