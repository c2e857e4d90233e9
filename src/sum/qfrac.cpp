/*
 * Arithmetic on rational functions over Q, held as coefficient vectors for numerator and
 * denominator. Results are brought to one normal form, mostly by qfrac_reduce: no common factor,
 * leading denominator coefficient 1, and a single representation of zero. The other operations
 * lean on that form, for instance when addition compares denominators directly. The polynomial
 * helpers at the end substitute, shift and divide exactly.
 */
#include "sum/qfrac.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

QFrac QFrac::constant(const mpq_class& c) {
  if (c == 0) return zero();
  return {{c}, {mpq_class(1)}};
}

QFrac QFrac::polynomial(QPoly p) { return qfrac_reduce(std::move(p), {mpq_class(1)}); }

QFrac qfrac_reduce(QPoly num, QPoly den) {
  num = qpoly_trimmed(std::move(num));
  den = qpoly_trimmed(std::move(den));
  // A zero denominator is a caller's mistake, not a result, so callers test first, as qfrac_inv
  // does.
  if (den.empty()) throw InternalError("rational function with a zero denominator");
  if (num.empty()) return QFrac::zero();
  // A constant shares no nonconstant factor with anything, so the gcd is skipped.
  if (den.size() > 1 && num.size() > 1) {
    QPoly g = qpoly_gcd(num, den);
    if (g.size() > 1) {
      num = qpoly_quo(num, g);
      den = qpoly_quo(den, g);
    }
  }
  // Scaling both parts keeps the value: 2k/(4k + 2) becomes (k/2)/(k + 1/2).
  const mpq_class lc = den.back();
  if (lc != 1) {
    const mpq_class inv = 1 / lc;
    num = qpoly_scale(num, inv);
    den = qpoly_scale(den, inv);
  }
  return {std::move(num), std::move(den)};
}

QFrac qfrac_mul(const QFrac& a, const QFrac& b) {
  if (a.is_zero() || b.is_zero()) return QFrac::zero();
  // Cross gcds keep the operands small before the product.
  QPoly g1 = qpoly_gcd(a.num, b.den), g2 = qpoly_gcd(b.num, a.den);
  QPoly an = g1.size() > 1 ? qpoly_quo(a.num, g1) : a.num, bd = g1.size() > 1 ? qpoly_quo(b.den, g1) : b.den;
  QPoly bn = g2.size() > 1 ? qpoly_quo(b.num, g2) : b.num, ad = g2.size() > 1 ? qpoly_quo(a.den, g2) : a.den;
  return qfrac_reduce(qpoly_mul(an, bn), qpoly_mul(ad, bd));
}

QFrac qfrac_add(const QFrac& a, const QFrac& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  // Equal denominators need no cross-multiplication, but the sum may still cancel: 1/(k(k + 1)) +
  // k/(k(k + 1)) = 1/k.
  if (a.den == b.den) return qfrac_reduce(qpoly_add(a.num, b.num), a.den);
  return qfrac_reduce(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
}

QFrac qfrac_sub(const QFrac& a, const QFrac& b) { return qfrac_add(a, {qpoly_scale(b.num, -1), b.den}); }

std::optional<QFrac> qfrac_inv(const QFrac& f) {
  if (f.is_zero()) return std::nullopt;
  // Swapping the parts can leave a leading coefficient other than 1, so the inverse of 2k is
  // reduced to (1/2)/k.
  return qfrac_reduce(f.den, f.num);
}

bool qfrac_power_fits(const QFrac& f, uint64_t e) {
  return qpoly_power_fits(f.num, e) && qpoly_power_fits(f.den, e);
}

QFrac qfrac_pow(const QFrac& f, uint32_t e) {
  // Coprime numerator and denominator stay coprime under powers.
  return qfrac_reduce(qpoly_pow(f.num, e), qpoly_pow(f.den, e));
}

QFrac qfrac_shift(const QFrac& f, const mpq_class& h) {
  return qfrac_reduce(qpoly_compose_affine(f.num, 1, h), qpoly_compose_affine(f.den, 1, h));
}

// Computes p(a·x + b) by Horner's rule from the top coefficient. For x² + 1 with a = 1, b = 2 the
// steps are {1}, {2, 1}, then {4, 4, 1} plus 1, giving {5, 4, 1}.
QPoly qpoly_compose_affine(const QPoly& p, const mpq_class& a, const mpq_class& b) {
  const QPoly t = qpoly_trimmed(p);
  if (t.empty()) return {};
  const QPoly lin = qpoly_trimmed({b, a});
  QPoly r{t.back()};
  for (size_t i = t.size() - 1; i-- > 0;) {
    budget_poll();
    r = qpoly_mul(r, lin);
    // With a = b = 0 the product is empty, and r[0] must exist before the next coefficient is
    // added.
    if (r.empty()) r.push_back(0);
    r[0] += t[i];
    r = qpoly_trimmed(std::move(r));
  }
  return r;
}

// Nonconstant exactly when a(x) and b(x + h) share a factor: x and x − 3 with h = 3 give x.
QPoly shifted_gcd(const QPoly& a, const QPoly& b, const mpq_class& h) {
  return qpoly_gcd(a, qpoly_compose_affine(b, 1, h));
}

std::optional<QPoly> qpoly_exact_quotient(const QPoly& a, const QPoly& b) {
  // A zero divisor is caught before the division; it and a nonzero remainder both give none.
  if (qpoly_trimmed(b).empty()) return std::nullopt;
  auto [q, r] = qpoly_divrem(a, b);
  if (!qpoly_trimmed(r).empty()) return std::nullopt;
  return q;
}

}  // namespace quorvane
