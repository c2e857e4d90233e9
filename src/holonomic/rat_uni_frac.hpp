#pragma once
// The field Q(x) of rational functions in one unnamed variable over the
// rationals: numerator over a monic denominator, coprime, zero as [] over [1].
// Creative telescoping uses it for Q(n), the summation code for functions of
// the summation index and the q-analogues for Q(q). Operations are exact;
// those that can decline return an absent value.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane::holonomic {

// Dense polynomial over Q, constant term first (the polynomial layer's type).
using RatUniPoly = QPoly;

// Extra operations on dense rational polynomials.
QPoly ratunipoly_x();
QPoly ratunipoly_constant(const mpq_class& c);
// Monic gcd (zero for (0, 0)); computed on integer polynomials.
QPoly ratunipoly_gcd(const QPoly& a, const QPoly& b);
// gcd(a(x), b(x + h)).
QPoly ratunipoly_gcd_shifted(const QPoly& a, const QPoly& b, int64_t h);
// a / d when d is nonzero and divides a.
std::optional<QPoly> ratunipoly_checked_exquo(const QPoly& a, const QPoly& d);
// (a / g, b / g) for g = gcd(a, b) of positive degree, else (a, b).
std::pair<QPoly, QPoly> ratunipoly_cancel_common(const QPoly& a, const QPoly& b);
// p(alpha*x + beta).
QPoly ratunipoly_compose_affine(const QPoly& p, const mpq_class& alpha, const mpq_class& beta);
mpq_class ratunipoly_eval(const QPoly& p, const mpq_class& x);
// Coefficient of x^i; 0 outside the stored range.
mpq_class ratunipoly_coeff(const QPoly& p, int64_t i);
// Multiplies the whole vector by one nonzero rational so that all coefficients
// are coprime integers and the last nonzero entry has a positive leading coefficient.
void normalize_poly_vector(std::vector<QPoly>& v);

struct RatUniFrac {
  QPoly num;
  QPoly den{mpq_class(1)};

  bool is_zero() const { return num.empty(); }
  bool is_one() const { return num.size() == 1 && num[0] == 1 && den.size() == 1; }
  // A constant (both sides of degree 0).
  bool is_constant() const { return num.size() <= 1 && den.size() == 1; }
  bool operator==(const RatUniFrac& o) const { return num == o.num && den == o.den; }

  static RatUniFrac zero() { return {{}, {mpq_class(1)}}; }
  static RatUniFrac one() { return {{mpq_class(1)}, {mpq_class(1)}}; }
  static RatUniFrac from_rational(const mpq_class& c);
  // (p, [1]) as given, not trimmed.
  static RatUniFrac from_numerator(QPoly p);
  static RatUniFrac from_poly(QPoly p);
  // Trusts that num and den are coprime; only makes den monic.
  static RatUniFrac from_parts(QPoly num, QPoly den);
  static RatUniFrac reduce(QPoly num, QPoly den);
  // x^a.
  static RatUniFrac var_power(int64_t a);

  static RatUniFrac add(const RatUniFrac& a, const RatUniFrac& b);
  static RatUniFrac add_reduced(const RatUniFrac& a, const RatUniFrac& b);
  static RatUniFrac sub(const RatUniFrac& a, const RatUniFrac& b);
  static RatUniFrac neg(const RatUniFrac& a);
  static RatUniFrac mul(const RatUniFrac& a, const RatUniFrac& b);
  static RatUniFrac mul_reduced(const RatUniFrac& a, const RatUniFrac& b);
  static std::optional<RatUniFrac> div(const RatUniFrac& a, const RatUniFrac& b);
  static std::optional<RatUniFrac> inv(const RatUniFrac& a);
  // a(x + m).
  static RatUniFrac shift(const RatUniFrac& a, int64_t m);
  // Absent at a pole.
  static std::optional<mpq_class> eval(const RatUniFrac& a, const mpq_class& x);
  // The numerators over the common denominator, scaled together to coprime
  // integer coefficients (normalize_poly_vector); the denominator is dropped.
  static std::vector<QPoly> common_denominator(const std::vector<RatUniFrac>& e);
};

}  // namespace quorvane::holonomic
