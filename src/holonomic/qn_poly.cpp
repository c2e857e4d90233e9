/*
 * Carries out exact arithmetic on polynomials in k whose coefficients are rational functions of n.
 * Zero tests and loop bounds mostly go through degree(), so operands with trailing zeros are
 * accepted, and the arithmetic trims what it computes. Division feeds checked_exquo(), which lcm()
 * relies on, while gcd() leaves this representation, works on integer polynomials through ZnForm
 * and comes back monic. The long loops call budget_poll() as they go.
 */
#include "holonomic/qn_poly.hpp"

#include "budget/budget.hpp"
#include "holonomic/zn_form.hpp"

namespace quorvane::holonomic {

RatUniFrac inverse_of_nonzero(const RatUniFrac& c) { return RatUniFrac::from_parts(c.den, c.num); }

int32_t QnPoly::degree() const {
  for (size_t i = c.size(); i-- > 0;)
    if (!c[i].is_zero()) return int32_t(i);
  return -1;
}

// Compares only up to the shared degree, so [1, 0] equals [1]. Coefficients are compared part by
// part, so equal values match only when both are in the same normal form.
bool QnPoly::operator==(const QnPoly& o) const {
  const int32_t d = degree();
  if (d != o.degree()) return false;
  for (int32_t i = 0; i <= d; ++i)
    if (!(c[size_t(i)] == o.c[size_t(i)])) return false;
  return true;
}

// For the zero polynomial degree() is -1, so the vector becomes empty.
void QnPoly::trim() { c.resize(size_t(degree() + 1)); }

QnPoly QnPoly::constant(RatUniFrac v) {
  if (v.is_zero()) return {};
  return QnPoly({std::move(v)});
}

QnPoly QnPoly::one() { return QnPoly({RatUniFrac::one()}); }
QnPoly QnPoly::x() { return QnPoly({RatUniFrac::zero(), RatUniFrac::one()}); }

QnPoly QnPoly::monomial(uint32_t m) {
  QnPoly p;
  p.c.resize(size_t(m) + 1);
  p.c.back() = RatUniFrac::one();
  return p;
}

RatUniFrac QnPoly::coeff(size_t i) const { return i < c.size() ? c[i] : RatUniFrac::zero(); }

RatUniFrac QnPoly::leading_coeff() const {
  const int32_t d = degree();
  return d < 0 ? RatUniFrac::zero() : c[size_t(d)];
}

// A slot where one side is missing or zero is copied, which avoids a rational-function addition.
// The trim is needed because leading terms can cancel: (k + 1) + (-k) leaves [1, 0], which becomes
// [1].
QnPoly QnPoly::add(const QnPoly& a, const QnPoly& b) {
  QnPoly r;
  r.c.resize(std::max(a.c.size(), b.c.size()));
  for (size_t i = 0; i < r.c.size(); ++i) {
    if (i >= b.c.size() || b.c[i].is_zero())
      r.c[i] = a.coeff(i);
    else if (i >= a.c.size() || a.c[i].is_zero())
      r.c[i] = b.c[i];
    else
      r.c[i] = RatUniFrac::add(a.c[i], b.c[i]);
  }
  r.trim();
  return r;
}

QnPoly QnPoly::neg(const QnPoly& a) {
  QnPoly r = a;
  for (auto& x : r.c) x = RatUniFrac::neg(x);
  r.trim();
  return r;
}

QnPoly QnPoly::sub(const QnPoly& a, const QnPoly& b) { return add(a, neg(b)); }

QnPoly QnPoly::mul(const QnPoly& a, const QnPoly& b) {
  const int32_t da = a.degree(), db = b.degree();
  // Zero has to leave here: with both degrees at -1, da + db + 1 would be -1 and wrap to a huge
  // size_t.
  if (da < 0 || db < 0) return {};
  QnPoly r;
  r.c.assign(size_t(da + db + 1), RatUniFrac::zero());
  for (int32_t i = 0; i <= da; ++i) {
    if (a.c[size_t(i)].is_zero()) continue;
    budget_poll();
    for (int32_t j = 0; j <= db; ++j) {
      if (b.c[size_t(j)].is_zero()) continue;
      RatUniFrac& slot = r.c[size_t(i + j)];
      slot = RatUniFrac::add(slot, RatUniFrac::mul(a.c[size_t(i)], b.c[size_t(j)]));
    }
  }
  r.trim();
  return r;
}

QnPoly QnPoly::scale(const QnPoly& p, const RatUniFrac& s) {
  if (s.is_zero()) return {};
  QnPoly r = p;
  if (s.is_one()) {
    r.trim();
    return r;
  }
  for (auto& x : r.c)
    if (!x.is_zero()) x = RatUniFrac::mul(x, s);
  r.trim();
  return r;
}

QnPoly QnPoly::make_monic(const QnPoly& p) {
  const RatUniFrac lc = p.leading_coeff();
  if (lc.is_zero()) return p;
  return scale(p, inverse_of_nonzero(lc));
}

std::optional<std::pair<QnPoly, QnPoly>> QnPoly::divrem(const QnPoly& p, const QnPoly& d) {
  const int32_t dd = d.degree();
  if (dd < 0) return std::nullopt;
  // Inverted once and reused for each quotient term; dd >= 0 guarantees that this coefficient is
  // nonzero.
  const RatUniFrac inv = inverse_of_nonzero(d.c[size_t(dd)]);
  QnPoly r = p;
  r.trim();
  QnPoly q;
  // Degree 5 by degree 2 needs 4 slots. A dividend of lower degree gets none, so the quotient is
  // zero and the remainder is p.
  q.c.assign(size_t(std::max(r.degree() - dd + 1, 0)), RatUniFrac::zero());
  // Long division: k^2 - 1 by k - 1 first takes t = 1 at s = 1, leaving k - 1, then t = 1 at s =
  // 0, leaving 0, so q = k + 1. Clearing the top slot lowers the degree on each pass, which makes
  // the loop end.
  while (r.degree() >= dd) {
    budget_poll();
    const int32_t dr = r.degree();
    const size_t s = size_t(dr - dd);
    const RatUniFrac t = RatUniFrac::mul(r.c[size_t(dr)], inv);
    q.c[s] = RatUniFrac::add(q.c[s], t);
    for (int32_t i = 0; i <= dd; ++i) {
      if (d.c[size_t(i)].is_zero()) continue;
      RatUniFrac& slot = r.c[s + size_t(i)];
      slot = RatUniFrac::sub(slot, RatUniFrac::mul(d.c[size_t(i)], t));
    }
    // The leading term cancels exactly; drop it even if arithmetic left it.
    r.c[size_t(dr)] = RatUniFrac::zero();
    r.trim();
  }
  q.trim();
  return std::make_pair(std::move(q), std::move(r));
}

// Absent both for a zero divisor and for a nonzero remainder; callers cannot tell the two apart.
std::optional<QnPoly> QnPoly::checked_exquo(const QnPoly& p, const QnPoly& d) {
  auto qr = divrem(p, d);
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

QnPoly QnPoly::gcd(const QnPoly& a, const QnPoly& b) {
  const int32_t da = a.degree(), db = b.degree();
  if (da < 0 && db < 0) return {};
  if (da < 0) return make_monic(b);
  if (db < 0) return make_monic(a);
  // A nonzero constant is a unit in Q(n)[k], so nothing of positive degree can be shared.
  if (da == 0 || db == 0) return one();
  // The scalar factors of the two forms are ignored, since a gcd is only fixed up to a unit and
  // make_monic() settles that.
  ZnForm fa = zn_form(a), fb = zn_form(b);
  auto g = zn_gcd(*fa.poly, *fb.poly);
  if (g->is_zero() || zn_degree_k(*g) < 1) return one();
  return make_monic(qnpoly_from_zn(*g));
}

QnPoly QnPoly::lcm(const QnPoly& a, const QnPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QnPoly g = gcd(a, b);
  QnPoly m = mul(a, b);
  // Dividing by the monic g keeps the leading coefficient of a*b. If the division is declined, the
  // plain product is still a common multiple.
  auto q = checked_exquo(m, g);
  return q ? std::move(*q) : m;
}

QnPoly QnPoly::shift(const QnPoly& p, int64_t s) {
  QnPoly t = p;
  t.trim();
  if (s == 0 || t.is_zero()) return t;
  // Horner's scheme in (k + s).
  const QnPoly lin({RatUniFrac::from_rational(mpq_class(mpz_class(std::to_string(s)))), RatUniFrac::one()});
  // For k^2 and s = 1, acc runs through 1, k + 1 and k^2 + 2k + 1.
  QnPoly acc;
  for (size_t i = t.c.size(); i-- > 0;) acc = add(mul(acc, lin), constant(t.c[i]));
  return acc;
}

QnPoly QnPoly::shift_n(const QnPoly& p, int64_t m) {
  if (m == 0) return p;
  QnPoly r = p;
  for (auto& x : r.c) x = RatUniFrac::shift(x, m);
  r.trim();
  return r;
}

RatUniFrac QnPoly::eval_at(const QnPoly& p, const RatUniFrac& a) {
  RatUniFrac r = RatUniFrac::zero();
  for (int32_t j = p.degree(); j >= 0; --j) r = RatUniFrac::add(RatUniFrac::mul(r, a), p.c[size_t(j)]);
  return r;
}

}  // namespace quorvane::holonomic
