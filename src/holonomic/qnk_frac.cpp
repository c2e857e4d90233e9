/*
 * Keeps fractions in k over Q(n) in one normal form, so that equal values end up with equal parts.
 * Each arithmetic operation builds a raw numerator and denominator with QnPoly and passes them to
 * reduce(), which cancels the common factor in k and makes the denominator monic. The free
 * functions at the end apply the same steps to whole vectors, keeping the order of the entries.
 */
#include "holonomic/qnk_frac.hpp"

#include "budget/budget.hpp"
#include "holonomic/zn_form.hpp"

namespace quorvane::holonomic {

QnkFrac QnkFrac::reduce(QnPoly num, QnPoly den) {
  num.trim();
  if (num.is_zero()) return zero();
  // A zero denominator has no leading coefficient to invert, so the pair is handed back before the
  // normalising step.
  if (den.is_zero()) return {std::move(num), std::move(den)};
  den.trim();
  // A common factor involving k needs positive degree on both sides, so the costly gcd is skipped
  // otherwise.
  if (num.degree() >= 1 && den.degree() >= 1) {
    budget_poll();
    ZnForm fn = zn_form(num), fd = zn_form(den);
    auto g = zn_gcd(*fn.poly, *fd.poly);
    if (!g->is_zero() && zn_degree_k(*g) >= 1) {
      auto a = zn_divides(*fn.poly, *g), b = zn_divides(*fd.poly, *g);
      if (a && b) {
        // Each side equals its scalar factor times its integer polynomial. The quotient of the two
        // factors moves into the numerator; dropping it would change the value.
        const RatUniFrac s = *RatUniFrac::div(fn.factor, fd.factor);
        num = QnPoly::scale(qnpoly_from_zn(*a), s);
        den = qnpoly_from_zn(*b);
      }
    }
  }
  // Scaling both sides by the same inverse keeps the value: (2k + 2)/(2k) becomes (k + 1)/k.
  const RatUniFrac inv = inverse_of_nonzero(den.leading_coeff());
  return {QnPoly::scale(num, inv), QnPoly::scale(den, inv)};
}

QnkFrac QnkFrac::from_poly(QnPoly p) { return reduce(std::move(p), QnPoly::one()); }

QnkFrac QnkFrac::from_scalar(const RatUniFrac& c) { return from_poly(QnPoly::constant(c)); }

QnkFrac QnkFrac::add(const QnkFrac& a, const QnkFrac& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  // Sharing the denominator avoids squaring it, but reduction is still needed: k/(k + 1) + 1/(k +
  // 1) is 1.
  if (a.den == b.den)
    return reduce(QnPoly::add(a.num, b.num), a.den);
  return reduce(QnPoly::add(QnPoly::mul(a.num, b.den), QnPoly::mul(b.num, a.den)), QnPoly::mul(a.den, b.den));
}

QnkFrac QnkFrac::sub(const QnkFrac& a, const QnkFrac& b) { return add(a, {QnPoly::neg(b.num), b.den}); }

QnkFrac QnkFrac::mul(const QnkFrac& a, const QnkFrac& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  return reduce(QnPoly::mul(a.num, b.num), QnPoly::mul(a.den, b.den));
}

std::optional<QnkFrac> QnkFrac::div(const QnkFrac& a, const QnkFrac& b) {
  if (b.is_zero()) return std::nullopt;
  const QnkFrac inv = reduce(b.den, b.num);
  return reduce(QnPoly::mul(a.num, inv.num), QnPoly::mul(a.den, inv.den));
}

std::optional<QnkFrac> QnkFrac::pow(const QnkFrac& a, int32_t e) {
  if (e == 0) return one();
  QnkFrac base = a;
  int64_t count = e;
  if (e < 0) {
    if (a.is_zero()) return std::nullopt;
    base = reduce(a.den, a.num);
    // Widened before negation, because the smallest int32_t has no positive counterpart in that
    // type.
    count = -int64_t(e);
  }
  // Square-and-multiply: each product is reduced, so the result is the same
  // normal form as repeated multiplication at a fraction of the cost.
  QnkFrac acc = one();
  // For e = 5 (binary 101), acc takes base, skips base^2 and takes base^4. The last squaring is
  // left out since nothing would use it.
  while (count > 0) {
    budget_poll();
    if (count & 1) acc = mul(acc, base);
    count >>= 1;
    if (count > 0) base = mul(base, base);
  }
  return acc;
}

QnkFrac QnkFrac::shift(const QnkFrac& f, int64_t s) {
  if (s == 0) return f;
  return reduce(QnPoly::shift(f.num, s), QnPoly::shift(f.den, s));
}

// The coefficient of k^i is multiplied by x^(i*m), so with m = 2 the k^3 term gains x^6.
QnkFrac QnkFrac::q_dilate(const QnkFrac& f, int64_t m) {
  if (m == 0) return f;
  auto dilate = [m](const QnPoly& p) {
    QnPoly r = p;
    for (size_t i = 0; i < r.c.size(); ++i)
      if (!r.c[i].is_zero()) r.c[i] = RatUniFrac::mul(r.c[i], RatUniFrac::var_power(int64_t(i) * m));
    r.trim();
    return r;
  };
  return reduce(dilate(f.num), dilate(f.den));
}

// An empty result means that l failed to cancel at least one denominator.
std::optional<std::vector<QnPoly>> qnk_clear_denominators(const std::vector<QnkFrac>& r, const QnPoly& l) {
  std::vector<QnPoly> out;
  out.reserve(r.size());
  for (const auto& f : r) {
    auto q = QnPoly::checked_exquo(QnPoly::mul(l, f.num), f.den);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

std::vector<QnPoly> qnk_times_common_denominator(const std::vector<QnkFrac>& r, const QnPoly& l) {
  std::vector<QnPoly> out;
  out.reserve(r.size());
  for (const auto& f : r) {
    QnkFrac red = QnkFrac::reduce(QnPoly::mul(f.num, l), f.den);
    if (red.den.degree() == 0)
      out.push_back(QnPoly::scale(red.num, inverse_of_nonzero(red.den.c[0])));
    else
      out.push_back(std::move(red.num));
  }
  return out;
}

// The exponent depends on the position in the vector: with c = 3, entry 2 is multiplied by x^6 and
// entry 0 is unchanged in value.
std::vector<QnkFrac> qnk_scale_by_powers(const std::vector<QnkFrac>& r, int64_t c) {
  std::vector<QnkFrac> out;
  out.reserve(r.size());
  for (size_t j = 0; j < r.size(); ++j)
    out.push_back(QnkFrac::reduce(QnPoly::scale(r[j].num, RatUniFrac::var_power(int64_t(j) * c)), r[j].den));
  return out;
}

}  // namespace quorvane::holonomic
