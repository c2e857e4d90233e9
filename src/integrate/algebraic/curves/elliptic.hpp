#pragma once
// Points of a short Weierstrass curve Y² = X³ + aX + b, a and b rational, with
// coordinates in Q or in a quadratic field Q(√d): the chord and tangent law,
// scalar multiples, the order of a torsion point (at most 12 over Q, 18 over a
// quadratic field), and Miller's construction of a function with a given
// principal divisor as a quotient of lines and verticals. Everything is exact;
// the operations take their points to lie on the curve (ec_on_curve checks
// one). The operations are instantiated for mpq_class and QuadraticNumber.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/quadratic_number.hpp"
#include "integrate/base/integration_error.hpp"

namespace quorvane {

struct EllipticCurve {
  mpq_class a, b;
};

template <class F>
struct BasicAffinePoint {
  F x, y;
  bool operator==(const BasicAffinePoint&) const = default;
};
// The point at infinity O is the absent pair.
template <class F>
using BasicCurvePoint = std::optional<BasicAffinePoint<F>>;
using AffinePoint = BasicAffinePoint<mpq_class>;
using CurvePoint = BasicCurvePoint<mpq_class>;
using QuadraticPoint = BasicCurvePoint<QuadraticNumber>;

// The largest order of a torsion point with coordinates in F.
template <class F>
inline constexpr uint32_t kMaxTorsionOrder = 12;
template <>
inline constexpr uint32_t kMaxTorsionOrder<QuadraticNumber> = 18;

template <class F>
BasicCurvePoint<F> ec_neg(const BasicCurvePoint<F>& p);
// q takes its type from p, so that q may be written std::nullopt.
template <class F>
BasicCurvePoint<F> ec_add(const EllipticCurve& e, const BasicCurvePoint<F>& p,
                          const std::type_identity_t<BasicCurvePoint<F>>& q);
// [k]P. A torsion P takes k modulo its order first; for a point of infinite
// order the coordinates grow with k², so a multiple whose coordinates would
// pass kMaxCoordinateBits is refused (E-INT-001) instead of being computed.
inline constexpr uint64_t kMaxCoordinateBits = uint64_t(1) << 16;
template <class F>
std::expected<BasicCurvePoint<F>, IntegrationError> ec_mul(const EllipticCurve& e, uint64_t k,
                                                           const BasicCurvePoint<F>& p);
// The least k in 1..kMaxTorsionOrder with [k]P = O; absent when P has
// infinite order. With max_bits given, also absent (nothing concluded) as soon
// as a multiple's coordinates pass max_bits: the multiples of a point of
// infinite order grow with k², and each addition costs more.
template <class F>
std::optional<uint32_t> ec_torsion_order(const EllipticCurve& e, const BasicCurvePoint<F>& p,
                                         size_t max_bits = std::numeric_limits<size_t>::max());
template <class F>
bool ec_on_curve(const EllipticCurve& e, const BasicCurvePoint<F>& p);
// −16·(4a³ + 27b²).
mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b);

// A line Y − λX − ν (intercept present) or a vertical X − c (slope holds c).
template <class F>
struct BasicMillerFactor {
  F slope;
  std::optional<F> intercept;
  bool operator==(const BasicMillerFactor&) const = default;
};
using MillerFactor = BasicMillerFactor<mpq_class>;
template <class F>
struct BasicMillerStep {
  std::vector<BasicMillerFactor<F>> numerator, denominator;
  BasicCurvePoint<F> sum;
};
using MillerStep = BasicMillerStep<mpq_class>;
// R = Q + P with num/den of divisor (Q) + (P) − (R) − (O).
template <class F>
BasicMillerStep<F> miller_add_step(const EllipticCurve& e, const BasicCurvePoint<F>& q, const BasicCurvePoint<F>& p);
// R = 2Q with the factors of the tangent step.
template <class F>
BasicMillerStep<F> miller_tangent_step(const EllipticCurve& e, const BasicCurvePoint<F>& q);

template <class F>
struct BasicWeightedPoint {
  BasicCurvePoint<F> point;
  int64_t multiplicity;
};
using WeightedPoint = BasicWeightedPoint<mpq_class>;
// Σ [m]P over the weighted points; absent when a multiple or the sum grows
// past the coordinate cap (which proves nothing).
template <class F>
std::optional<BasicCurvePoint<F>> weighted_sum(const EllipticCurve& e, const std::vector<BasicWeightedPoint<F>>& points);
template <class F>
struct BasicMillerFunction {
  std::vector<BasicMillerFactor<F>> numerator, denominator;
};
using MillerFunction = BasicMillerFunction<mpq_class>;
// A function whose divisor is Σ m·(P) − (Σ m)·(O), absent when the points do
// not add up to O. One step per unit of multiplicity: a divisor whose
// multiplicities sum in absolute value past kMaxMillerSteps is refused
// (E-INT-001) before any step.
inline constexpr uint64_t kMaxMillerSteps = uint64_t(1) << 20;
// A braced list of rational weighted points is a divisor over Q.
template <class F = mpq_class>
std::expected<std::optional<BasicMillerFunction<F>>, IntegrationError> miller_function(
    const EllipticCurve& e, const std::vector<BasicWeightedPoint<F>>& divisor);
// Removes equal numerator/denominator pairs, first matches first, order kept.
template <class F>
void cancel_common_factors(std::vector<BasicMillerFactor<F>>& numerator,
                           std::vector<BasicMillerFactor<F>>& denominator);

}  // namespace quorvane
