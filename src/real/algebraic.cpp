/*
 * Computes with a real algebraic number held as a polynomial m and an interval around one of its
 * roots. sign_at reduces a polynomial modulo m, then has bisect halve the interval until interval
 * evaluation excludes zero. The narrowing is done in the caller's number, so later calls start
 * from the tighter interval. The nf_ functions do field arithmetic modulo m, and nf_gcd builds
 * Euclid's algorithm on them for polynomials in a second variable.
 */
#include "real/algebraic.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "poly/fmpq_poly.hpp"

namespace quorvane::real {

namespace {

// Zero coefficients are empty polynomials; once they are dropped, back() is a non-zero leading
// coefficient, which nf_gcd relies on to invert it.
void trim(NfPoly& p) {
  while (!p.empty() && p.back().empty()) p.pop_back();
}

QPoly from_fmpz(const FmpzPoly& f) { return qpoly_trimmed(f.coeffs_as_rationals(0, f.length())); }

int fmpz_sign_at(const FmpzPoly& f, const mpq_class& x) { return sgn(eval_denominator_cleared(f, x)); }

std::pair<mpq_class, mpq_class> imul(const mpq_class& a, const mpq_class& b, const mpq_class& c, const mpq_class& d) {
  mpq_class p[4] = {a * c, a * d, b * c, b * d};
  mpq_class lo = p[0], hi = p[0];
  for (const auto& v : p) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return {lo, hi};
}

}  // namespace

RealAlg rational_point(const mpq_class& r) { return RealAlg{QPoly{-r, mpq_class(1)}, r, r}; }

RealAlg algebraic_root(const FmpzPolyFactors& factors, const RootInterval& iv) {
  if (iv.lo == iv.hi) return rational_point(iv.lo);
  for (const auto& [f, mult] : factors.factors) {
    if (f.degree() < 1) continue;
    // An end that is itself a root of f makes the product 0 and f is passed over; clean_interval
    // removes such ends.
    if (fmpz_sign_at(f, iv.lo) * fmpz_sign_at(f, iv.hi) < 0) return RealAlg{from_fmpz(f), iv.lo, iv.hi};
  }
  fatal("algebraic_root: no factor changes sign on the isolating interval");
}

RootInterval clean_interval(const FmpzPoly& d, RootInterval iv) {
  if (iv.lo == iv.hi) return iv;
  const FmpzPoly dd = d.derivative();
  // The sign of d just inside an end: at a (simple) root, that of ±d'.
  auto inner_sign = [&](const mpq_class& e, int side) {
    const int s = fmpz_sign_at(d, e);
    return s != 0 ? s : side * fmpz_sign_at(dd, e);
  };
  while (fmpz_sign_at(d, iv.lo) == 0 || fmpz_sign_at(d, iv.hi) == 0) {
    budget_poll();
    const mpq_class mid = (iv.lo + iv.hi) / 2;
    const int sm = fmpz_sign_at(d, mid);
    if (sm == 0) return RootInterval{mid, mid};
    // For x^3 - 2x on [0, 2] the end 0 is a root and d'(0) = -2, so the inner sign is -1. At mid =
    // 1 the value is also -1, so lo moves to 1 and [1, 2] has clean ends.
    if (sm == inner_sign(iv.lo, 1))
      iv.lo = mid;
    else
      iv.hi = mid;
  }
  return iv;
}

void bisect(RealAlg& a) {
  if (a.exact()) return;
  budget_poll();
  const mpq_class mid = (a.lo + a.hi) / 2;
  const int sm = sgn(qpoly_eval(a.m, mid));
  if (sm == 0) {
    a.lo = a.hi = mid;
    a.m = QPoly{-mid, mpq_class(1)};
    return;
  }
  if (sm == sgn(qpoly_eval(a.m, a.lo)))
    a.lo = mid;
  else
    a.hi = mid;
}

std::pair<mpq_class, mpq_class> qpoly_range(const QPoly& p, const mpq_class& a, const mpq_class& b) {
  mpq_class lo = 0, hi = 0;
  for (size_t i = p.size(); i-- > 0;) {
    // The enclosure can be wider than the true range: x^2 - x over [0, 1] gives [1, 1], then [-1,
    // 0], then [-1, 0], although the minimum is -1/4. Narrower intervals tighten it.
    auto [l, h] = imul(lo, hi, a, b);
    lo = l + p[i];
    hi = h + p[i];
  }
  return {lo, hi};
}

QPoly nf_reduce(const QPoly& g, const RealAlg& a) {
  if (qpoly_degree(g) < qpoly_degree(a.m)) return qpoly_trimmed(g);
  FmpqPoly x(g), m(a.m), r;
  fmpq_poly_rem(r.get(), x.get(), m.get());
  return r.to_qpoly();
}

int sign_at(RealAlg& a, const QPoly& g) {
  if (a.exact()) return sgn(qpoly_eval(g, a.lo));
  const QPoly r = nf_reduce(g, a);
  // An empty remainder means m divides g, so the sign is exactly 0. Otherwise irreducibility of m
  // rules out a zero at α, and halving can separate the value from 0.
  if (r.empty()) return 0;
  for (int i = 0; i < kMaxBisections; ++i) {
    auto [lo, hi] = qpoly_range(r, a.lo, a.hi);
    if (lo > 0) return 1;
    if (hi < 0) return -1;
    bisect(a);
    if (a.exact()) return sgn(qpoly_eval(r, a.lo));
  }
  throw SignUndecided{};
}

QPoly nf_mul(const QPoly& x, const QPoly& y, const RealAlg& a) {
  if (x.empty() || y.empty()) return {};
  FmpqPoly fx(x), fy(y), m(a.m), prod, r;
  fmpq_poly_mul(prod.get(), fx.get(), fy.get());
  fmpq_poly_rem(r.get(), prod.get(), m.get());
  return r.to_qpoly();
}

QPoly nf_inv(const QPoly& x, const RealAlg& a) {
  // m is irreducible and x is not zero in Q(α): the gcd is one.
  budget_step_or_throw();
  FmpqPoly fx(x), m(a.m), g, s, t;
  // With gcd 1 this gives s·x + t·m = 1, so s is the inverse of x modulo m.
  fmpq_poly_xgcd(g.get(), s.get(), t.get(), fx.get(), m.get());
  if (fmpq_poly_degree(g.get()) != 0) fatal("nf_inv: element not invertible");
  return nf_reduce(s.to_qpoly(), a);
}

NfPoly nf_gcd(NfPoly a, NfPoly b, const RealAlg& alpha) {
  trim(a);
  trim(b);
  if (a.size() < b.size()) std::swap(a, b);
  while (!b.empty()) {
    budget_poll();
    const QPoly inv = nf_inv(b.back(), alpha);
    while (a.size() >= b.size()) {
      budget_poll();
      // c·b, shifted, cancels the leading term of a, so trim shortens a on each pass. The final
      // gcd is not made monic.
      const QPoly c = nf_mul(a.back(), inv, alpha);
      const size_t shift = a.size() - b.size();
      for (size_t i = 0; i < b.size(); ++i)
        a[i + shift] = qpoly_trimmed(qpoly_sub(a[i + shift], nf_mul(c, b[i], alpha)));
      trim(a);
      if (a.empty()) break;
    }
    std::swap(a, b);
  }
  return a;
}

QPoly nf_eval(const NfPoly& p, const mpq_class& y, const RealAlg& alpha) {
  QPoly acc;
  for (size_t i = p.size(); i-- > 0;) acc = nf_reduce(qpoly_add(qpoly_scale(acc, y), p[i]), alpha);
  return acc;
}

}  // namespace quorvane::real
