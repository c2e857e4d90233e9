#pragma once
// Fractions in k over Q(n): numerator and denominator in Q(n)[k], coprime in k,
// the denominator monic in k. Every operation ends in reduce().
#include <cstdint>
#include <optional>
#include <vector>

#include "holonomic/qn_poly.hpp"

namespace quorvane::holonomic {

struct QnkFrac {
  QnPoly num;
  QnPoly den = QnPoly::one();

  bool is_zero() const { return num.is_zero(); }

  static QnkFrac reduce(QnPoly num, QnPoly den);
  static QnkFrac zero() { return {}; }
  static QnkFrac one() { return {QnPoly::one(), QnPoly::one()}; }
  static QnkFrac from_poly(QnPoly p);
  static QnkFrac from_scalar(const RatUniFrac& c);

  static QnkFrac add(const QnkFrac& a, const QnkFrac& b);
  static QnkFrac sub(const QnkFrac& a, const QnkFrac& b);
  static QnkFrac mul(const QnkFrac& a, const QnkFrac& b);
  static std::optional<QnkFrac> div(const QnkFrac& a, const QnkFrac& b);
  // Absent for a negative power of zero.
  static std::optional<QnkFrac> pow(const QnkFrac& a, int32_t e);
  // f(k + s).
  static QnkFrac shift(const QnkFrac& f, int64_t s);
  // f(x^m k) over Q(x), for the q-analogue.
  static QnkFrac q_dilate(const QnkFrac& f, int64_t m);
};

// L*r_j.num/r_j.den for each j, all exact (L a common multiple of the
// denominators); absent at the first inexact quotient.
std::optional<std::vector<QnPoly>> qnk_clear_denominators(const std::vector<QnkFrac>& r, const QnPoly& l);
// The numerators of reduce(r_j.num*L, r_j.den), a constant reduced denominator divided out.
std::vector<QnPoly> qnk_times_common_denominator(const std::vector<QnkFrac>& r, const QnPoly& l);
// reduce(r_j.num * x^(j*c), r_j.den).
std::vector<QnkFrac> qnk_scale_by_powers(const std::vector<QnkFrac>& r, int64_t c);

}  // namespace quorvane::holonomic
