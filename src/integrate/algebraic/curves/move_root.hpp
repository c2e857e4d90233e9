#pragma once
// A curve y² = P(x) with P of even degree 2g + 2 and a simple rational root α
// is isomorphic, by x = α + 1/X, y = Y/X^(g+1), to Y² = P′(X) with P′ of odd
// degree 2g + 1: one point at infinity, as divisor-class arithmetic needs.
// The affine points of a divisor move with the curve.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// An affine rational point of a divisor with its nonzero integer coefficient.
struct DivisorPoint {
  mpq_class x, y;
  mpz_class coefficient;
  bool operator==(const DivisorPoint&) const = default;
};

struct MovedCurve {
  QPoly poly;
  std::vector<DivisorPoint> points;
};
// Absent when α is not a simple root of P or a point lies over α.
std::optional<MovedCurve> move_root_to_infinity(const QPoly& p, const mpq_class& alpha,
                                                const std::vector<DivisorPoint>& points);

// q^e; a zero base with a negative exponent is a division by zero (E-INT-002),
// and a power whose numerator or denominator would pass kMaxRationalPowerBits is
// refused (E-INT-001) before it is computed.
inline constexpr size_t kMaxRationalPowerBits = size_t(1) << 20;
std::expected<mpq_class, IntegrationError> rational_pow(const mpq_class& q, int64_t e);

}  // namespace quorvane
