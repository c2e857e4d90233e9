/*
 * Splits a/d into terms integrated outright and a leftover fraction whose denominator has no
 * repeated factor. hermite_reduce factors d by multiplicity, splits a over the factor powers, then
 * lowers each power to one. Factors, moduli and numerators are matched by index, so every step
 * must keep their order. A failed step gives up the whole reduction with nullopt.
 */
#include "integrate/rational/hermite.hpp"

#include "base/internal_error.hpp"
#include "integrate/field/fpoly.hpp"

namespace quorvane {

std::optional<std::vector<SquarefreeFactor>> squarefree_decomposition(const QPoly& q) {
  const QPoly f = qpoly_monic(q);
  if (f.empty()) return std::vector<SquarefreeFactor>{};
  const QPoly df = qpoly_derivative(f);
  const QPoly g = qpoly_gcd(f, df);
  if (qpoly_degree(g) <= 0) return std::vector<SquarefreeFactor>{{f, 1}};
  QPoly c = qpoly_quo(f, g);
  QPoly y = qpoly_sub(qpoly_quo(df, g), qpoly_derivative(c));
  const uint64_t limit = uint64_t(qpoly_degree(f)) + 3;
  std::vector<SquarefreeFactor> out;
  // For x²(x − 1), c starts as x² − x and y as x − 1. Pass 1 takes out x − 1, leaving c = x and y
  // = 0; pass 2 takes gcd(x, 0) = x. A multiplicity that no factor has gives a constant gcd and
  // adds nothing.
  for (uint64_t i = 1; qpoly_degree(c) >= 1; ++i) {
    if (i == limit) return std::nullopt;
    const QPoly a = qpoly_gcd(c, y);
    if (qpoly_degree(a) >= 1) out.push_back({qpoly_monic(a), i});
    c = qpoly_quo(c, a);
    y = qpoly_sub(qpoly_quo(y, a), qpoly_derivative(c));
  }
  return out;
}

std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& moduli) {
  if (moduli.empty()) return std::nullopt;
  if (moduli.size() == 1) return std::vector<QPoly>{fpoly_divrem_q(a, moduli[0]).second};
  // Products of the later moduli, built once from the end.
  std::vector<QPoly> rest(moduli.size());
  rest.back() = poly_one();
  for (size_t e = moduli.size() - 1; e-- > 0;) rest[e] = qpoly_mul(rest[e + 1], moduli[e + 1]);
  std::vector<QPoly> out;
  QPoly r = qpoly_trimmed(a);
  for (size_t e = 0; e + 1 < moduli.size(); ++e) {
    auto [g, s, t] = fpoly_ext_gcd_q(moduli[e], rest[e]);
    if (qpoly_degree(g) != 0) return std::nullopt;
    // Splits r/(m·rest) into ae/m + r'/rest, the next line's division by m being exact. For 1/(x(x
    // − 1)), t = −1 gives ae = −1 and r' = (1 + (x − 1))/x = 1.
    QPoly ae = fpoly_divrem_q(qpoly_mul(r, t), moduli[e]).second;
    r = qpoly_quo(qpoly_sub(r, qpoly_mul(ae, rest[e])), moduli[e]);
    out.push_back(std::move(ae));
  }
  out.push_back(std::move(r));
  return out;
}

std::vector<QPoly> powers_of_factors(const std::vector<SquarefreeFactor>& factors) {
  std::vector<QPoly> out;
  out.reserve(factors.size());
  for (const auto& [p, e] : factors) {
    // A multiplicity is at most the degree of the decomposed polynomial.
    if (e > UINT32_MAX) fatal("powers_of_factors: multiplicity beyond 2^32 - 1");
    out.push_back(qpoly_pow(p, uint32_t(e)));
  }
  return out;
}

std::optional<HermiteOutput> hermite_reduce(const QPoly& a, const QPoly& d) {
  auto sqf = squarefree_decomposition(d);
  if (!sqf) return std::nullopt;
  if (sqf->empty()) return HermiteOutput{{}, qpoly_trimmed(a), d};
  const std::vector<QPoly> moduli = powers_of_factors(*sqf);
  QPoly s{mpq_class(1)};
  for (const auto& [v, k] : *sqf) s = qpoly_mul(s, v);
  auto p = partial_fraction_numerators(a, moduli);
  if (!p) return std::nullopt;
  HermiteOutput out{{}, {}, s};
  for (size_t i = 0; i < sqf->size(); ++i) {
    const auto& [v, k] = (*sqf)[i];
    const QPoly cof = qpoly_quo(s, v);
    QPoly A = qpoly_trimmed((*p)[i]);
    if (k >= 2) {
      const QPoly dv = qpoly_derivative(v);
      for (uint64_t m = k - 1; m >= 1; --m) {
        const QPoly mdv = qpoly_scale(dv, mpq_class(mpz_class(static_cast<unsigned long>(m))));
        auto inv = fpoly_inv_mod_q(fpoly_divrem_q(mdv, v).second, v);
        if (!inv) return std::nullopt;
        // b is chosen so that −m·b·v' ≡ A mod v, which makes A − t divisible by v and A/v^(m+1) =
        // (b/v^m)' + quo/v^m. For 1/x², b = −1 and t = 1, so the term is −1/x and A drops to 0.
        // The inverse exists because v is squarefree, hence coprime to v'.
        QPoly b = fpoly_divrem_q(qpoly_mul(qpoly_scale(A, -1), *inv), v).second;
        const QPoly t = qpoly_sub(qpoly_mul(qpoly_derivative(b), v), qpoly_mul(mdv, b));
        auto [quo, rem] = qpoly_divrem(qpoly_sub(A, t), v);
        if (!rem.empty()) return std::nullopt;
        A = std::move(quo);
        out.terms.push_back({std::move(b), v, m});
      }
    }
    // A now stands over v to the first power; the cofactor s/v brings it over the common
    // denominator s.
    out.numerator = qpoly_add(out.numerator, qpoly_mul(A, cof));
  }
  out.numerator = qpoly_trimmed(std::move(out.numerator));
  return out;
}

}  // namespace quorvane
