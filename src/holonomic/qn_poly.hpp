#pragma once
// Polynomials in the summation index k with coefficients in Q(n): a dense
// vector of RatUniFrac, constant term first, no trailing zero in results.
// Operands may carry trailing zeros; every zero test looks at the numerators.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "holonomic/rat_uni_frac.hpp"

namespace quorvane::holonomic {

struct QnPoly {
  std::vector<RatUniFrac> c;

  QnPoly() = default;
  explicit QnPoly(std::vector<RatUniFrac> coeffs) : c(std::move(coeffs)) {}

  // Highest nonzero index, -1 for zero.
  int32_t degree() const;
  bool is_zero() const { return degree() < 0; }
  bool operator==(const QnPoly& o) const;

  void trim();
  static QnPoly constant(RatUniFrac c);
  static QnPoly one();
  static QnPoly x();
  // k^m.
  static QnPoly monomial(uint32_t m);
  RatUniFrac coeff(size_t i) const;
  RatUniFrac leading_coeff() const;

  static QnPoly add(const QnPoly& a, const QnPoly& b);
  static QnPoly sub(const QnPoly& a, const QnPoly& b);
  static QnPoly neg(const QnPoly& a);
  static QnPoly mul(const QnPoly& a, const QnPoly& b);
  static QnPoly scale(const QnPoly& p, const RatUniFrac& s);
  static QnPoly make_monic(const QnPoly& p);
  static std::optional<std::pair<QnPoly, QnPoly>> divrem(const QnPoly& p, const QnPoly& d);
  static std::optional<QnPoly> checked_exquo(const QnPoly& p, const QnPoly& d);
  // Monic gcd over Q(n)[k], computed on integer polynomials in n and k.
  static QnPoly gcd(const QnPoly& a, const QnPoly& b);
  // a*b/gcd(a, b); leading coefficient lc(a)*lc(b); zero when either is zero.
  static QnPoly lcm(const QnPoly& a, const QnPoly& b);
  // p(k + s).
  static QnPoly shift(const QnPoly& p, int64_t s);
  // Every coefficient f(n) replaced by f(n + m).
  static QnPoly shift_n(const QnPoly& p, int64_t m);
  // p(a) for a in Q(n).
  static RatUniFrac eval_at(const QnPoly& p, const RatUniFrac& a);
};

// The inverse of a nonzero element (numerator and denominator swapped).
RatUniFrac inverse_of_nonzero(const RatUniFrac& c);

}  // namespace quorvane::holonomic
