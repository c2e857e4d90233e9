/*
 * Splits an element of Q(x)(θ) into a derivative, a simple fraction and a polynomial part. It
 * first moves the polynomial quotient and, on an Exp level, the powers of 1/θ into p, then lowers
 * the repeated factors of the remaining denominator one power at a time. The squarefree factors
 * tell which multiplicities to lower, and the Bezout solver supplies the numerators of each step.
 */
#include "integrate/risch/tower_hermite.hpp"

#include <type_traits>

#include "budget/budget.hpp"
#include "integrate/risch/fpoly_extra.hpp"

namespace quorvane {

namespace {

const QxField kQx;

TPoly tpoly_sub(const TPoly& a, const TPoly& b) { return fpoly_sub(kQx, a, b); }
std::pair<TPoly, TPoly> tpoly_divrem(const TPoly& a, const TPoly& b) { return fpoly_divrem(kQx, a, b); }
TPoly tpoly_pow(const TPoly& p, size_t n) {
  TPoly r(1, RatFn::from_int(1));
  for (size_t i = 0; i < n; ++i) r = tpoly_mul(r, p);
  return r;
}
TExpr over(const TPoly& n, const TPoly& d) { return TExpr::make(n, d); }
TExpr poly(const TPoly& n) { return TExpr::make(n, {RatFn::from_int(1)}); }

}  // namespace

// θ is treated as a plain variable and the coefficients in x as constants, so this is not the
// derivation D.
TPoly tpoly_formal_derivative(const TPoly& p) {
  TPoly out;
  for (size_t i = 1; i < p.size(); ++i) out.push_back(RatFn::mul(RatFn::from_int(int64_t(i)), p[i]));
  fpoly_trim(kQx, out);
  return out;
}

std::vector<TPoly> tpoly_squarefree(const TPoly& p) {
  std::vector<TPoly> out;
  const TPoly dp = tpoly_formal_derivative(p);
  // For θ^2·(θ + 1), the loop yields θ + 1 and then θ. The entry at index i − 1 has multiplicity
  // i, and is constant when no factor has that multiplicity.
  const TPoly c = tpoly_gcd(p, dp);
  TPoly w = tpoly_quo(p, c), y = tpoly_quo(dp, c);
  TPoly z = tpoly_sub(y, tpoly_formal_derivative(w));
  while (w.size() > 1) {
    budget_poll();
    const TPoly g = tpoly_gcd(w, z);
    out.push_back(g);
    w = tpoly_quo(w, g);
    y = tpoly_quo(z, g);
    z = tpoly_sub(y, tpoly_formal_derivative(w));
  }
  return out;
}

std::optional<std::pair<TPoly, TPoly>> tpoly_solve_bezout(const TPoly& a, const TPoly& b, const TPoly& c) {
  auto [g, s0, t0] = fpoly_ext_gcd(kQx, a, b);
  if (g.size() != 1) return std::nullopt;
  TPoly s = tpoly_divrem(tpoly_mul(c, s0), b).second;
  TPoly t = tpoly_divrem(tpoly_sub(c, tpoly_mul(s, a)), b).first;
  return std::pair{std::move(s), std::move(t)};
}

template <class Level>
std::optional<HermiteSplit> hermite_split(const RatFn& w, const TExpr& f) {
  HermiteSplit out;
  // θ^m · d_n: on an Exp level the factor θ is special and stays in the Laurent part.
  size_t m = 0;
  if constexpr (std::is_same_v<Level, ExpLevel>)
    while (m + 1 < f.den.size() && f.den[m].is_zero()) ++m;
  TPoly theta_m(m + 1);
  theta_m[m] = RatFn::from_int(1);
  const TPoly dn = tpoly_quo(f.den, theta_m);
  auto [q, r] = tpoly_divrem(f.num, f.den);
  out.p = poly(q);
  // No normal factor is left, so everything belongs to p; a and d stay empty.
  if (dn.size() <= 1) {
    out.p = TExpr::add(out.p, over(r, f.den));
    return out;
  }
  // r/(θ^m·d_n) = r·s/d_n + r·t/θ^m with s·θ^m + t·d_n = 1.
  const TPoly one{RatFn::from_int(1)};
  // θ^m and d_n are coprime because d_n has a nonzero constant term after the division, or m is 0.
  auto st = tpoly_solve_bezout(theta_m, dn, one);
  if (!st) return std::nullopt;
  auto [q1, a] = tpoly_divrem(tpoly_mul(r, st->first), dn);
  out.p = TExpr::add(out.p, TExpr::add(poly(q1), over(tpoly_mul(r, st->second), theta_m)));
  // Hermite reduction of a/d_n with the derivation of the level.
  TPoly d = dn;
  const std::vector<TPoly> factors = tpoly_squarefree(dn);
  for (size_t i = 2; i <= factors.size(); ++i) {
    const TPoly& v = factors[i - 1];
    if (v.size() <= 1) continue;
    const TPoly u = tpoly_quo(d, tpoly_pow(v, i));
    const TPoly udv = tpoly_mul(u, Level::derive(v, w));
    // Since D(b/v^j) = D(b)/v^j − j·b·D(v)/v^(j+1), solving u·D(v)·b + v·c = −a/j turns
    // a/(u·v^(j+1)) into D(b/v^j) plus (−j·c − u·D(b))/(u·v^j). For i = 3, j runs through 2 and 1,
    // and v^3 falls to v.
    for (size_t j = i - 1; j >= 1; --j) {
      budget_poll();
      const TPoly rhs = tpoly_scale(a, RatFn::from_rational(mpq_class(-1) / mpq_class(long(j))));
      auto bc = tpoly_solve_bezout(udv, v, rhs);
      if (!bc) return std::nullopt;
      out.g = TExpr::add(out.g, over(bc->first, tpoly_pow(v, j)));
      a = tpoly_sub(tpoly_scale(bc->second, RatFn::from_int(-int64_t(j))), tpoly_mul(u, Level::derive(bc->first, w)));
    }
    d = tpoly_mul(u, v);
  }
  auto [q2, a2] = tpoly_divrem(a, d);
  out.p = TExpr::add(out.p, poly(q2));
  // Scaling a and d by the same factor makes d monic and keeps a/d unchanged.
  const RatFn l = *RatFn::inv(d.back());
  out.a = tpoly_scale(a2, l);
  out.d = tpoly_scale(d, l);
  return out;
}

template std::optional<HermiteSplit> hermite_split<ExpLevel>(const RatFn&, const TExpr&);
template std::optional<HermiteSplit> hermite_split<LogLevel>(const RatFn&, const TExpr&);

}  // namespace quorvane
