/*
 * Splits a proper fraction R/M over K into a sum of exact derivatives and a remainder N/S with S
 * squarefree. k_hermite_reduce sorts the factors of M by multiplicity, spreads R over their powers
 * by partial fractions, then lowers each exponent to 1 and gathers what is left over S. A step
 * that cannot be done in K leaves through K_TRY as a KStop.
 */
#include "integrate/rational/k_rational.hpp"
#include "integrate/rational/k_try.hpp"

namespace quorvane {

namespace {

using Factors = std::vector<std::pair<KPoly, uint64_t>>;

// Yun's algorithm: at step i the gcd of c and y is the product of the factors of multiplicity i.
// For p = x(x − 1)² the loop starts with c = x² − x and y = x and yields x at i = 1; then y = 0,
// so the gcd at i = 2 is c itself, x − 1.
KResult<Factors> k_squarefree(const NumberField& k, const KPoly& p) {
  const int64_t n = kpoly_degree(p);
  if (n < 1) return Factors{};
  const KPoly dp = k.poly_derivative(p);
  K_TRY(g, k.poly_gcd(p, dp));
  if (kpoly_degree(*g) == 0) return Factors{{p, 1}};
  K_TRY(c0, k.poly_exact_div(p, *g));
  K_TRY(w, k.poly_exact_div(dp, *g));
  KPoly c = std::move(*c0);
  KPoly y = k.poly_sub(*w, k.poly_derivative(c));
  Factors out;
  for (uint64_t i = 1; kpoly_degree(c) >= 1; ++i) {
    // No multiplicity exceeds n, so a count this high means c has stopped shrinking. The stop
    // carries no budget error and ends as no result.
    if (i == uint64_t(n) + 3) return std::unexpected(KStop{});
    K_TRY(z, k.poly_gcd(c, y));
    if (kpoly_degree(*z) > 0) {
      K_TRY(mz, k.poly_monic(*z));
      out.push_back({std::move(*mz), i});
    }
    K_TRY(nc, k.poly_exact_div(c, *z));
    c = std::move(*nc);
    K_TRY(yz, k.poly_exact_div(y, *z));
    y = k.poly_sub(*yz, k.poly_derivative(c));
  }
  return out;
}

KResult<std::vector<KPoly>> k_partial_fractions(const NumberField& k, const KPoly& r0,
                                                const std::vector<KPoly>& powers) {
  if (powers.size() == 1) {
    K_TRY(c, k.poly_rem(r0, powers[0]));
    return std::vector<KPoly>{std::move(*c)};
  }
  std::vector<KPoly> rest(powers.size());
  rest.back() = KPoly{k.from_int(1)};
  for (size_t e = powers.size() - 1; e-- > 0;) rest[e] = k.poly_mul(rest[e + 1], powers[e + 1]);
  std::vector<KPoly> out;
  KPoly r = kpoly_trim(r0);
  for (size_t e = 0; e + 1 < powers.size(); ++e) {
    K_TRY(gsu, k.poly_ext_gcd(powers[e], rest[e]));
    auto& [g, s, u] = *gsu;
    if (kpoly_degree(g) != 0) return std::unexpected(KStop{});
    K_TRY(c, k.poly_rem(k.poly_mul(r, u), powers[e]));
    // Exact because u·rest[e] ≡ 1 modulo powers[e]. For 1/(x(x − 1)), u = −1 gives c = −1, and r
    // becomes (1 + x − 1)/x = 1.
    K_TRY(nr, k.poly_exact_div(k.poly_sub(r, k.poly_mul(*c, rest[e])), powers[e]));
    r = std::move(*nr);
    out.push_back(std::move(*c));
  }
  out.push_back(std::move(r));
  return out;
}

}  // namespace

KResult<KHermiteOutput> k_hermite_reduce(const NumberField& k, const KPoly& r, const KPoly& m) {
  K_TRY(p, k.poly_monic(m));
  K_TRY(factors, k_squarefree(k, *p));
  if (factors->empty()) return KHermiteOutput{{}, kpoly_trim(r), kpoly_trim(m)};
  std::vector<KPoly> powers;
  KPoly s{k.from_int(1)};
  for (const auto& [v, mult] : *factors) {
    powers.push_back(k.poly_pow(v, mult));
    s = k.poly_mul(s, v);
  }
  K_TRY(numerators, k_partial_fractions(k, r, powers));
  KHermiteOutput out{{}, {}, s};
  for (size_t i = 0; i < factors->size(); ++i) {
    const auto& [v, mult] = (*factors)[i];
    K_TRY(w, k.poly_exact_div(s, v));
    KPoly c = (*numerators)[i];
    if (mult >= 2) {
      const KPoly dv = k.poly_derivative(v);
      // B solves C ≡ −(j − 1)·V'·B mod V, so C minus the numerator t of (B/V^(j−1))' is divisible
      // by V and the exponent drops by one. V' is invertible because V is squarefree. For (x +
      // 1)/x²: B = −1, t = 1, leaving the term −1/x and C = 1 over x.
      for (uint64_t j = mult; j >= 2; --j) {
        const KElem jm1 = k.from_rational(mpq_class(mpz_class(static_cast<unsigned long>(j - 1))));
        const KPoly jdv = k.poly_scale(dv, jm1);
        K_TRY(d, k.poly_rem(jdv, v));
        K_TRY(inv, k.poly_inv_mod(*d, v));
        K_TRY(b, k.poly_rem(k.poly_mul(k.poly_scale(c, k.from_int(-1)), *inv), v));
        const KPoly t = k.poly_sub(k.poly_mul(k.poly_derivative(*b), v), k.poly_mul(jdv, *b));
        K_TRY(nc, k.poly_exact_div(k.poly_sub(c, t), v));
        c = std::move(*nc);
        if (!b->empty()) out.terms.push_back({std::move(*b), k.poly_pow(v, j - 1), j - 1});
      }
    }
    out.numerator = k.poly_add(out.numerator, k.poly_mul(c, *w));
  }
  return out;
}

}  // namespace quorvane
