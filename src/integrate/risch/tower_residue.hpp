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

#include "integrate/risch/diff_field.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

// Largest deg d the resultant is formed for.
inline constexpr size_t kMaxResidueDegree = 64;

template <class B>
struct ResidueLogs {
  std::vector<std::pair<mpq_class, FPoly<B>>> logs;  // c·log(v), v monic in θ
  Frac<B> rest;  // a/d − Σ c·D(v)/v: in B on an Exp level, 0 on a Log level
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
  ResidueLogs<B> out{{}, frac_make(b, a, d)};
  for (const auto& [factor, degree] : qpoly_factor(s)) {
    budget_poll();
    if (degree != 1) return AlgebraicResidues{factor};
    const mpq_class c = -factor[0] / factor[1];
    FPoly<B> v = fpoly_gcd_monic(b, d, minus_multiple(c));
    if (v.size() <= 1) continue;
    const Frac<B> dlog = frac_make(b, m.derive(v), v);
    out.rest = frac_add(b, out.rest, frac_neg(b, frac_mul(b, frac_poly(b, FPoly<B>{b.rational(c)}), dlog)));
    out.logs.emplace_back(c, std::move(v));
  }
  return out;
}

}  // namespace quorvane
