#pragma once
// Rational functions in one indeterminate over Q, on the dense QPoly of the
// polynomial layer: the shift quotients of hypergeometric terms, Gosper's
// certificates and product terms are values of this field.
#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "poly/qpoly.hpp"

namespace quorvane {

// Reduced form: numerator and denominator coprime, denominator monic, zero is 0/1.
struct QFrac {
  QPoly num;
  QPoly den;

  static QFrac one() { return {{mpq_class(1)}, {mpq_class(1)}}; }
  static QFrac zero() { return {{}, {mpq_class(1)}}; }
  static QFrac constant(const mpq_class& c);
  static QFrac polynomial(QPoly p);  // p/1, reduced
  bool is_zero() const { return num.empty(); }
  bool operator==(const QFrac&) const = default;
};

// num/den reduced; den must be nonzero (InternalError otherwise).
QFrac qfrac_reduce(QPoly num, QPoly den);
QFrac qfrac_mul(const QFrac& a, const QFrac& b);
QFrac qfrac_add(const QFrac& a, const QFrac& b);
QFrac qfrac_sub(const QFrac& a, const QFrac& b);
std::optional<QFrac> qfrac_inv(const QFrac& f);
// f^e by repeated squaring; the caller bounds the size (qfrac_power_fits).
QFrac qfrac_pow(const QFrac& f, uint32_t e);
bool qfrac_power_fits(const QFrac& f, uint64_t e);
// f(x + h).
QFrac qfrac_shift(const QFrac& f, const mpq_class& h);

// p(a·x + b), by Horner's scheme; the zero polynomial stays zero.
QPoly qpoly_compose_affine(const QPoly& p, const mpq_class& a, const mpq_class& b);
// The monic gcd of a(x) and b(x + h).
QPoly shifted_gcd(const QPoly& a, const QPoly& b, const mpq_class& h);
// The exact quotient a/b, none when b is zero or the division leaves a remainder.
std::optional<QPoly> qpoly_exact_quotient(const QPoly& a, const QPoly& b);

}  // namespace quorvane
