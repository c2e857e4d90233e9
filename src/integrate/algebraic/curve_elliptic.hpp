#pragma once
// Points of a short Weierstrass curve Y² = X³ + aX + b over Q: the chord and
// tangent law, scalar multiples, the order of a torsion point (at most 12 over
// Q), and Miller's construction of a function with a given principal divisor
// as a quotient of lines and verticals. Everything is exact; the operations
// take their points to lie on the curve (ec_on_curve checks one).
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/driver/integration_error.hpp"

namespace quorvane {

struct EllipticCurve {
  mpq_class a, b;
};

struct AffinePoint {
  mpq_class x, y;
  bool operator==(const AffinePoint&) const = default;
};
// The point at infinity O is the absent pair.
using CurvePoint = std::optional<AffinePoint>;

CurvePoint ec_neg(const CurvePoint& p);
CurvePoint ec_add(const EllipticCurve& e, const CurvePoint& p, const CurvePoint& q);
// [k]P. A torsion P takes k modulo its order first; for a point of infinite
// order the coordinates grow with k², so a multiple whose coordinates would
// pass kMaxCoordinateBits is refused (E-INT-001) instead of being computed.
inline constexpr uint64_t kMaxCoordinateBits = uint64_t(1) << 16;
std::expected<CurvePoint, IntegrationError> ec_mul(const EllipticCurve& e, uint64_t k, const CurvePoint& p);
// The least k in 1..12 with [k]P = O; absent when P has infinite order.
std::optional<uint32_t> ec_torsion_order(const EllipticCurve& e, const CurvePoint& p);
bool ec_on_curve(const EllipticCurve& e, const CurvePoint& p);
// −16·(4a³ + 27b²).
mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b);

// A line Y − λX − ν (intercept present) or a vertical X − c (slope holds c).
struct MillerFactor {
  mpq_class slope;
  std::optional<mpq_class> intercept;
  bool operator==(const MillerFactor&) const = default;
};
struct MillerStep {
  std::vector<MillerFactor> numerator, denominator;
  CurvePoint sum;
};
// R = Q + P with num/den of divisor (Q) + (P) − (R) − (O).
MillerStep miller_add_step(const EllipticCurve& e, const CurvePoint& q, const CurvePoint& p);
// R = 2Q with the factors of the tangent step.
MillerStep miller_tangent_step(const EllipticCurve& e, const CurvePoint& q);

struct WeightedPoint {
  CurvePoint point;
  int64_t multiplicity;
};
// Σ [m]P over the weighted points; absent when a multiple or the sum grows
// past the coordinate cap (which proves nothing).
std::optional<CurvePoint> weighted_sum(const EllipticCurve& e, const std::vector<WeightedPoint>& points);
struct MillerFunction {
  std::vector<MillerFactor> numerator, denominator;
};
// A function whose divisor is Σ m·(P) − (Σ m)·(O), absent when the points do
// not add up to O. One step per unit of multiplicity: a divisor whose
// multiplicities sum in absolute value past kMaxMillerSteps is refused
// (E-INT-001) before any step.
inline constexpr uint64_t kMaxMillerSteps = uint64_t(1) << 20;
std::expected<std::optional<MillerFunction>, IntegrationError> miller_function(
    const EllipticCurve& e, const std::vector<WeightedPoint>& divisor);
// Removes equal numerator/denominator pairs, first matches first, order kept.
void cancel_common_factors(std::vector<MillerFactor>& numerator, std::vector<MillerFactor>& denominator);

}  // namespace quorvane
