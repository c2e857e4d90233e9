#pragma once
// Hermite reduction on one tower level B(θ): f = D(g) + a/d + p with d
// squarefree and normal (prime to θ on an Exp level, where θ is the only
// special polynomial), deg a < deg d, and p a polynomial in θ (Log) or in θ
// and 1/θ (Exp). Only field operations and the derivation are used, so the
// identity holds exactly; none when a factor of d shares a root with its
// derivative, which a certified tower never gives. Written once for every
// coefficient field B of diff_field.hpp.
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/fields/diff_field.hpp"

namespace quorvane {

template <class B>
struct HermiteSplit {
  Frac<B> g;       // the rational part of ∫f
  FPoly<B> a, d;   // the simple part a/d, d monic
  Frac<B> p;       // the polynomial (Laurent on an Exp level) part
};

template <class B>
FPoly<B> fpoly_formal_derivative(const B& b, const FPoly<B>& p) {
  FPoly<B> out;
  for (size_t i = 1; i < p.size(); ++i) out.push_back(b.mul(b.rational(mpq_class(long(i))), p[i]));
  fpoly_trim(b, out);
  return out;
}

// Squarefree factors d_1, d_2, … (p = Π d_i^i up to a constant), Yun's
// algorithm with the formal θ-derivative.
template <class B>
std::vector<FPoly<B>> fpoly_squarefree(const B& b, const FPoly<B>& p) {
  std::vector<FPoly<B>> out;
  const FPoly<B> dp = fpoly_formal_derivative(b, p);
  const FPoly<B> c = fpoly_gcd_monic(b, p, dp);
  FPoly<B> w = fpoly_divrem(b, p, c).first, y = fpoly_divrem(b, dp, c).first;
  FPoly<B> z = fpoly_sub(b, y, fpoly_formal_derivative(b, w));
  while (w.size() > 1) {
    budget_poll();
    const FPoly<B> g = fpoly_gcd_monic(b, w, z);
    out.push_back(g);
    w = fpoly_divrem(b, w, g).first;
    y = fpoly_divrem(b, z, g).first;
    z = fpoly_sub(b, y, fpoly_formal_derivative(b, w));
  }
  return out;
}

// (s, t) with s·x + t·y = c and deg s < deg y; none when gcd(x, y) ≠ 1.
template <class B>
std::optional<std::pair<FPoly<B>, FPoly<B>>> fpoly_solve_bezout(const B& b, const FPoly<B>& x, const FPoly<B>& y,
                                                                 const FPoly<B>& c) {
  auto [g, s0, t0] = fpoly_ext_gcd(b, x, y);
  if (g.size() != 1) return std::nullopt;
  FPoly<B> s = fpoly_divrem(b, fpoly_mul(b, c, s0), y).second;
  FPoly<B> t = fpoly_divrem(b, fpoly_sub(b, c, fpoly_mul(b, s, x)), y).first;
  return std::pair{std::move(s), std::move(t)};
}

template <class B>
FPoly<B> fpoly_pow_small(const B& b, const FPoly<B>& p, size_t n) {
  FPoly<B> r(1, b.one());
  for (size_t i = 0; i < n; ++i) r = fpoly_mul(b, r, p);
  return r;
}

template <class B>
std::optional<HermiteSplit<B>> hermite_split(const Monomial<B>& m, const Frac<B>& f) {
  const B& b = m.base;
  HermiteSplit<B> out{frac_poly(b, FPoly<B>{}), {}, {}, frac_poly(b, FPoly<B>{})};
  // θ^k · d_n: on an Exp level the factor θ is special and stays in the Laurent part.
  size_t k = 0;
  if (m.exp)
    while (k + 1 < f.den.size() && b.is_zero(f.den[k])) ++k;
  FPoly<B> theta_k(k + 1, b.zero());
  theta_k[k] = b.one();
  const FPoly<B> dn = fpoly_divrem(b, f.den, theta_k).first;
  auto [q, r] = fpoly_divrem(b, f.num, f.den);
  out.p = frac_poly(b, q);
  if (dn.size() <= 1) {
    out.p = frac_add(b, out.p, frac_make(b, r, f.den));
    return out;
  }
  // r/(θ^k·d_n) = r·s/d_n + r·t/θ^k with s·θ^k + t·d_n = 1.
  auto st = fpoly_solve_bezout(b, theta_k, dn, FPoly<B>{b.one()});
  if (!st) return std::nullopt;
  auto [q1, a] = fpoly_divrem(b, fpoly_mul(b, r, st->first), dn);
  out.p = frac_add(b, out.p, frac_add(b, frac_poly(b, q1), frac_make(b, fpoly_mul(b, r, st->second), theta_k)));
  // Hermite reduction of a/d_n with the derivation of the level.
  FPoly<B> d = dn;
  const std::vector<FPoly<B>> factors = fpoly_squarefree(b, dn);
  for (size_t i = 2; i <= factors.size(); ++i) {
    const FPoly<B>& v = factors[i - 1];
    if (v.size() <= 1) continue;
    const FPoly<B> u = fpoly_divrem(b, d, fpoly_pow_small(b, v, i)).first;
    const FPoly<B> udv = fpoly_mul(b, u, m.derive(v));
    for (size_t j = i - 1; j >= 1; --j) {
      budget_poll();
      const FPoly<B> rhs = fpoly_scale(b, a, b.rational(mpq_class(-1) / mpq_class(long(j))));
      auto bc = fpoly_solve_bezout(b, udv, v, rhs);
      if (!bc) return std::nullopt;
      out.g = frac_add(b, out.g, frac_make(b, bc->first, fpoly_pow_small(b, v, j)));
      a = fpoly_sub(b, fpoly_scale(b, bc->second, b.rational(mpq_class(-long(j)))), fpoly_mul(b, u, m.derive(bc->first)));
    }
    d = fpoly_mul(b, u, v);
  }
  auto [q2, a2] = fpoly_divrem(b, a, d);
  out.p = frac_add(b, out.p, frac_poly(b, q2));
  const auto l = *b.inv(d.back());
  out.a = fpoly_scale(b, a2, l);
  out.d = fpoly_scale(b, d, l);
  return out;
}

}  // namespace quorvane
