#pragma once
// The logarithmic part of a simple element a/d of one tower level B(θ)
// (d squarefree, normal and monic, deg a < deg d): R(z) = res_θ(d, a − z·D(d))
// has the residues as roots. When R/lc(R) has a non-constant coefficient,
// some residue is not constant and ∫a/d has no elementary form over the tower
// whatever the polynomial part does (the residue criterion), so the answer
// is a proof. Constant rational residues c give the logarithms
// c·log(gcd(d, a − c·D(d))); residues of higher degree are left undecided.
// R is formed from its values at z = 0, …, deg d (no bivariate arithmetic).
#include <variant>
#include <vector>

#include "integrate/risch/fields/diff_field.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

// Largest deg d the resultant is formed for.
inline constexpr size_t kMaxResidueDegree = 64;

// B(α), α² = −p·α − q with z² + p·z + q irreducible over Q (so over B, whose
// constants are Q): u + v·α, α a constant.
template <class B>
struct QuadExt {
  struct Elem {
    typename B::Elem u, v;
    bool operator==(const Elem&) const = default;
  };
  B b;
  mpq_class p, q;
  Elem zero() const { return {b.zero(), b.zero()}; }
  Elem one() const { return {b.one(), b.zero()}; }
  Elem alpha() const { return {b.zero(), b.one()}; }
  bool is_zero(const Elem& a) const { return b.is_zero(a.u) && b.is_zero(a.v); }
  Elem add(const Elem& x, const Elem& y) const { return {b.add(x.u, y.u), b.add(x.v, y.v)}; }
  Elem sub(const Elem& x, const Elem& y) const { return {b.sub(x.u, y.u), b.sub(x.v, y.v)}; }
  Elem mul(const Elem& x, const Elem& y) const {
    const auto vv = b.mul(x.v, y.v);
    return {b.sub(b.mul(x.u, y.u), b.mul(b.rational(q), vv)),
            b.sub(b.add(b.mul(x.u, y.v), b.mul(x.v, y.u)), b.mul(b.rational(p), vv))};
  }
  // The other root: α ↦ −p − α.
  Elem conj(const Elem& x) const { return {b.sub(x.u, b.mul(b.rational(p), x.v)), b.sub(b.zero(), x.v)}; }
  std::optional<Elem> inv(const Elem& x) const {
    const Elem c = conj(x);
    const auto n = b.inv(mul(x, c).u);
    if (!n) return std::nullopt;
    return Elem{b.mul(c.u, *n), b.mul(c.v, *n)};
  }
  Elem derive(const Elem& x) const { return {b.derive(x.u), b.derive(x.v)}; }
  Elem rational(const mpq_class& c) const { return {b.rational(c), b.zero()}; }
  Elem embed(typename B::Elem e) const { return {std::move(e), b.zero()}; }
};

// Σ α·log(Σ (u_i + v_i·α)·θ^i) over both roots α of z² + p·z + q.
template <class B>
struct QuadraticLog {
  mpq_class p, q;
  FPoly<B> u, v;
};

template <class B>
struct ResidueLogs {
  std::vector<std::pair<mpq_class, FPoly<B>>> logs;  // c·log(v), v monic in θ
  std::vector<QuadraticLog<B>> quadratics;
  Frac<B> rest;  // a/d − the derivative of the logarithms: in B on an Exp level, 0 on a Log level
};
// The coefficient of z^power of R/lc(R) that is not constant.
template <class B>
struct NonConstantResidue {
  typename B::Elem coefficient;
  size_t power;
};
// An irreducible factor over Q of degree ≥ 2 of R/lc(R).
struct AlgebraicResidues {
  QPoly factor;
};
struct ResidueTooLarge {};
template <class B>
using ResidueOutcome = std::variant<ResidueLogs<B>, NonConstantResidue<B>, AlgebraicResidues, ResidueTooLarge>;

// res_θ(a, b) over B.
template <class B>
typename B::Elem fpoly_resultant(const B& f, FPoly<B> a, FPoly<B> b) {
  fpoly_trim(f, a);
  fpoly_trim(f, b);
  if (a.empty() || b.empty()) return f.zero();
  auto acc = f.one();
  // res(a, b) = (−1)^(deg a·deg b)·lc(b)^(deg a − deg r)·res(b, r), r = a mod b.
  while (b.size() > 1) {
    budget_poll();
    FPoly<B> r = fpoly_divrem(f, a, b).second;
    if (r.empty()) return f.zero();
    const size_t da = a.size() - 1, db = b.size() - 1, dr = r.size() - 1;
    if ((da * db) % 2 == 1) acc = f.sub(f.zero(), acc);
    for (size_t i = 0; i < da - dr; ++i) acc = f.mul(acc, b.back());
    a = std::move(b);
    b = std::move(r);
  }
  for (size_t i = 0; i + 1 < a.size(); ++i) acc = f.mul(acc, b[0]);
  return acc;
}

// For the residues α, roots of the monic irreducible z² + p·z + q: the
// logarithm's argument S = gcd(d, a − α·D(d)) over B(α) and the derivative
// of Σ α·log S over both roots, α·D(S)/S plus its conjugate, in B(θ). None
// when S is trivial.
template <class B>
std::optional<std::pair<QuadraticLog<B>, Frac<B>>> quadratic_log(const Monomial<B>& m, const FPoly<B>& a,
                                                                  const FPoly<B>& d, const FPoly<B>& db,
                                                                  const QPoly& factor) {
  const B& b = m.base;
  const QuadExt<B> e{b, factor[1], factor[0]};
  auto lift = [&](const FPoly<B>& p) {
    FPoly<QuadExt<B>> out;
    for (const auto& c : p) out.push_back(e.embed(c));
    return out;
  };
  const FPoly<QuadExt<B>> s =
      fpoly_gcd_monic(e, lift(d), fpoly_sub(e, lift(a), fpoly_scale(e, lift(db), e.alpha())));
  if (s.size() <= 1) return std::nullopt;
  const Monomial<QuadExt<B>> me{e, m.exp, e.embed(m.w)};
  FPoly<QuadExt<B>> sc;
  for (const auto& c : s) sc.push_back(e.conj(c));
  // α·D(S)/S + conj = (P + conj P)/(S·conj S) with P = α·D(S)·conj S; both
  // are fixed by the conjugation, so their α parts vanish.
  const FPoly<QuadExt<B>> pp = fpoly_mul(e, fpoly_scale(e, me.derive(s), e.alpha()), sc);
  const FPoly<QuadExt<B>> nn = fpoly_mul(e, s, sc);
  FPoly<B> num, den;
  for (const auto& c : pp) num.push_back(e.add(c, e.conj(c)).u);
  for (const auto& c : nn) den.push_back(c.u);
  QuadraticLog<B> out{factor[1], factor[0], {}, {}};
  for (const auto& c : s) {
    out.u.push_back(c.u);
    out.v.push_back(c.v);
  }
  return std::pair{std::move(out), frac_make(b, std::move(num), std::move(den))};
}

template <class B>
ResidueOutcome<B> residue_reduce(const Monomial<B>& m, const FPoly<B>& a, const FPoly<B>& d) {
  const B& b = m.base;
  if (d.size() - 1 > kMaxResidueDegree) return ResidueTooLarge{};
  const FPoly<B> db = m.derive(d);
  auto minus_multiple = [&](const mpq_class& c) { return fpoly_sub(b, a, fpoly_scale(b, db, b.rational(c))); };
  // R(z) from its values at z = 0..n by Lagrange interpolation.
  const size_t n = d.size() - 1;
  std::vector<typename B::Elem> r(n + 1, b.zero());
  for (size_t j = 0; j <= n; ++j) {
    budget_poll();
    const auto value = fpoly_resultant(b, d, minus_multiple(mpq_class(long(j))));
    if (b.is_zero(value)) continue;
    QPoly basis{mpq_class(1)};
    mpq_class scale = 1;
    for (size_t i = 0; i <= n; ++i) {
      if (i == j) continue;
      basis = qpoly_mul(basis, {mpq_class(-long(i)), mpq_class(1)});
      scale *= mpq_class(long(j) - long(i));
    }
    for (size_t k = 0; k < basis.size(); ++k)
      if (sgn(basis[k]) != 0) r[k] = b.add(r[k], b.mul(value, b.rational(basis[k] / scale)));
  }
  fpoly_trim(b, r);
  if (r.empty()) return ResidueTooLarge{};  // not simple: never for a normal squarefree d
  const auto lead = *b.inv(r.back());
  QPoly s(r.size());
  for (size_t k = 0; k < r.size(); ++k) {
    const auto c = b.mul(r[k], lead);
    const auto v = b.constant_of(c);
    if (!v) return NonConstantResidue<B>{c, k};
    s[k] = *v;
  }
  ResidueLogs<B> out{{}, {}, frac_make(b, a, d)};
  size_t accounted = 0;
  for (const auto& [factor, degree] : qpoly_factor(s)) {
    budget_poll();
    if (degree == 2) {
      auto quad = quadratic_log(m, a, d, db, factor);
      if (!quad) return AlgebraicResidues{factor};
      accounted += 2 * (quad->first.u.size() - 1);
      out.rest = frac_add(b, out.rest, frac_neg(b, quad->second));
      out.quadratics.push_back(std::move(quad->first));
      continue;
    }
    if (degree != 1) return AlgebraicResidues{factor};
    const mpq_class c = -factor[0] / factor[1];
    FPoly<B> v = fpoly_gcd_monic(b, d, minus_multiple(c));
    if (v.size() <= 1) continue;
    const Frac<B> dlog = frac_make(b, m.derive(v), v);
    out.rest = frac_add(b, out.rest, frac_neg(b, frac_mul(b, frac_poly(b, FPoly<B>{b.rational(c)}), dlog)));
    accounted += v.size() - 1;
    out.logs.emplace_back(c, std::move(v));
  }
  // Every root of d belongs to one residue when all residues are constant.
  if (accounted != d.size() - 1) return ResidueTooLarge{};
  return out;
}

}  // namespace quorvane
