#pragma once
// Divisor classes on the Jacobian of a hyperelliptic curve Y² = f(X), f monic
// squarefree of odd degree 2g + 1 (one point at infinity), in Mumford form
// (u, v): u monic of degree at most g, deg v < deg u, u | f − v². Classes are
// added by Cantor's composition and reduction, one algorithm for F_p (FLINT
// polynomials) and for Q (QPoly). Every operation returns a new reduced pair.
#include <gmpxx.h>

#include <cstdint>
#include <expected>

#include "integrate/algebraic/curves/poly_mod_p.hpp"
#include "integrate/base/integration_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

template <class Poly>
struct MumfordDivisor {
  Poly u, v;
};
using FpDivisor = MumfordDivisor<NmodPoly>;
using QDivisor = MumfordDivisor<QPoly>;

struct FpCurve {
  NmodPoly f;
  uint64_t g;
};
struct QCurve {
  QPoly f;
  uint64_t g;
};

// The curve Y² = f: refused (E-INT-001) unless f is monic, squarefree and of
// odd degree; modulo p, f's modulus is the prime.
std::expected<FpCurve, IntegrationError> fp_curve(const NmodPoly& f);
std::expected<QCurve, IntegrationError> q_curve(const QPoly& f);

FpDivisor fp_identity(const FpCurve& c);
QDivisor q_identity();
bool is_identity(const FpDivisor& d);
bool is_identity(const QDivisor& d);

// The class of (x0, y0) − ∞; refused (E-INT-001) for a point off the curve.
std::expected<FpDivisor, IntegrationError> mumford_point(const FpCurve& c, uint64_t x0, uint64_t y0);
std::expected<QDivisor, IntegrationError> mumford_point(const QCurve& c, const mpq_class& x0, const mpq_class& y0);

FpDivisor cantor_add(const FpCurve& c, const FpDivisor& a, const FpDivisor& b);
QDivisor cantor_add(const QCurve& c, const QDivisor& a, const QDivisor& b);
FpDivisor mumford_neg(const FpCurve& c, const FpDivisor& d);
QDivisor mumford_neg(const QCurve& c, const QDivisor& d);

// [k]D by double and add. Over Q the coefficients of the multiples of a class
// of infinite order grow with k²: a multiple with a coefficient past
// kMaxMumfordBits is refused (E-INT-001) instead of being computed.
inline constexpr uint64_t kMaxMumfordBits = uint64_t(1) << 16;
FpDivisor mumford_mul(const FpCurve& c, uint64_t k, const FpDivisor& d);
std::expected<QDivisor, IntegrationError> mumford_mul(const QCurve& c, const mpz_class& k, const QDivisor& d);

}  // namespace quorvane
