#pragma once
// What the tower algorithms written once for every level need of a
// coefficient field B beside the kit of integrate/field: its derivation, its
// rational constants, and one monomial θ over it (θ' = w·θ on an Exp level,
// θ' = w on a Log level) with the fractions of B[θ]. Q(x) is QxDiff; one
// level Q(x)(θ1) is LevelDiff<Level>.
#include <optional>
#include <utility>

#include "budget/budget.hpp"
#include "integrate/risch/fields/fpoly_extra.hpp"
#include "integrate/risch/tower/derivation.hpp"

namespace quorvane {

struct QxDiff : QxField {
  RatFn derive(const RatFn& a) const { return ratfn_derivative(a); }
  RatFn rational(const mpq_class& c) const { return RatFn::from_rational(c); }
  std::optional<mpq_class> constant_of(const RatFn& a) const {
    if (a.num.size() > 1 || a.den.size() != 1) return std::nullopt;
    return a.num.empty() ? mpq_class(0) : a.num[0];
  }
};

template <class Level>
struct LevelDiff : TowerField {
  RatFn w;
  TExpr derive(const TExpr& a) const { return texpr_derivative<Level>(w, a); }
  TExpr rational(const mpq_class& c) const { return TExpr::from_ratfn(RatFn::from_rational(c)); }
  std::optional<mpq_class> constant_of(const TExpr& a) const {
    if (a.is_zero()) return mpq_class(0);
    if (a.num.size() != 1 || a.den.size() != 1) return std::nullopt;
    return QxDiff{}.constant_of(a.num[0]);
  }
};

// Monic gcd by Euclid with monic remainders.
template <class B>
FPoly<B> fpoly_gcd_monic(const B& b, FPoly<B> r0, FPoly<B> r1) {
  fpoly_trim(b, r0);
  fpoly_trim(b, r1);
  auto monic = [&](FPoly<B>& p) {
    if (!p.empty()) p = fpoly_scale(b, p, *b.inv(p.back()));
  };
  monic(r0);
  monic(r1);
  while (!r1.empty()) {
    budget_poll();
    if (r1.size() == 1) return {b.one()};
    FPoly<B> r = fpoly_divrem(b, r0, r1).second;
    monic(r);
    r0 = std::exchange(r1, std::move(r));
  }
  return r0;
}

// num/den in B(θ): coprime, den monic, zero as [] over [1].
template <class B>
struct Frac {
  FPoly<B> num, den;
};

template <class B>
Frac<B> frac_make(const B& b, FPoly<B> num, FPoly<B> den) {
  fpoly_trim(b, num);
  fpoly_trim(b, den);
  if (den.empty()) fatal("Frac: zero denominator");
  if (num.empty()) return {{}, {b.one()}};
  if (num.size() > 1 && den.size() > 1) {
    const FPoly<B> g = fpoly_gcd_monic(b, num, den);
    if (g.size() > 1) {
      num = fpoly_divrem(b, num, g).first;
      den = fpoly_divrem(b, den, g).first;
    }
  }
  if (den.back() == b.one()) return {std::move(num), std::move(den)};
  const auto l = *b.inv(den.back());
  return {fpoly_scale(b, num, l), fpoly_scale(b, den, l)};
}
template <class B>
Frac<B> frac_poly(const B& b, FPoly<B> p) {
  return frac_make(b, std::move(p), FPoly<B>{b.one()});
}
template <class B>
Frac<B> frac_add(const B& b, const Frac<B>& x, const Frac<B>& y) {
  return frac_make(b, fpoly_add(b, fpoly_mul(b, x.num, y.den), fpoly_mul(b, y.num, x.den)), fpoly_mul(b, x.den, y.den));
}
template <class B>
Frac<B> frac_mul(const B& b, const Frac<B>& x, const Frac<B>& y) {
  return frac_make(b, fpoly_mul(b, x.num, y.num), fpoly_mul(b, x.den, y.den));
}
template <class B>
Frac<B> frac_neg(const B& b, const Frac<B>& x) {
  return {fpoly_scale(b, x.num, b.rational(-1)), x.den};
}

// The monomial θ over B.
template <class B>
struct Monomial {
  B base;
  bool exp;
  typename B::Elem w;
  // D(Σ c_i·θ^i).
  FPoly<B> derive(const FPoly<B>& p) const {
    FPoly<B> out(p.size(), base.zero());
    for (size_t i = 0; i < p.size(); ++i) {
      out[i] = base.add(out[i], base.derive(p[i]));
      if (i == 0) continue;
      const auto iw = base.mul(base.rational(mpq_class(long(i))), base.mul(w, p[i]));
      if (exp) out[i] = base.add(out[i], iw);
      else out[i - 1] = base.add(out[i - 1], iw);
    }
    fpoly_trim(base, out);
    return out;
  }
  Frac<B> derive(const Frac<B>& f) const {
    const FPoly<B> dn = derive(f.num), dd = derive(f.den);
    return frac_make(base, fpoly_sub(base, fpoly_mul(base, dn, f.den), fpoly_mul(base, f.num, dd)), fpoly_mul(base, f.den, f.den));
  }
};

}  // namespace quorvane
