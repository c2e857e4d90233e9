#include "integrate/rational/hermite.hpp"

#include "integrate/field/fpoly.hpp"

namespace quorvane {

std::optional<std::vector<SquarefreeFactor>> squarefree_decomposition(const QPoly& q) {
  const QPoly f = poly_monic(q);
  if (f.empty()) return std::vector<SquarefreeFactor>{};
  const QPoly df = poly_derivative(f);
  const QPoly g = poly_gcd(f, df);
  if (poly_degree(g) <= 0) return std::vector<SquarefreeFactor>{{f, 1}};
  QPoly c = poly_quo(f, g);
  QPoly y = poly_sub(poly_quo(df, g), poly_derivative(c));
  const uint64_t limit = uint64_t(poly_degree(f)) + 3;
  std::vector<SquarefreeFactor> out;
  for (uint64_t i = 1; poly_degree(c) >= 1; ++i) {
    if (i == limit) return std::nullopt;
    const QPoly a = poly_gcd(c, y);
    if (poly_degree(a) >= 1) out.push_back({poly_monic(a), i});
    c = poly_quo(c, a);
    y = poly_sub(poly_quo(y, a), poly_derivative(c));
  }
  return out;
}

std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& moduli) {
  if (moduli.empty()) return std::nullopt;
  if (moduli.size() == 1) return std::vector<QPoly>{fpoly_divrem_q(a, moduli[0]).second};
  // Products of the later moduli, built once from the end.
  std::vector<QPoly> rest(moduli.size());
  rest.back() = QPoly{mpq_class(1)};
  for (size_t e = moduli.size() - 1; e-- > 0;) rest[e] = poly_mul(rest[e + 1], moduli[e + 1]);
  std::vector<QPoly> out;
  QPoly r = poly_trimmed(a);
  for (size_t e = 0; e + 1 < moduli.size(); ++e) {
    auto [g, s, t] = fpoly_ext_gcd_q(moduli[e], rest[e]);
    if (poly_degree(g) != 0) return std::nullopt;
    QPoly ae = fpoly_divrem_q(poly_mul(r, t), moduli[e]).second;
    r = poly_quo(poly_sub(r, poly_mul(ae, rest[e])), moduli[e]);
    out.push_back(std::move(ae));
  }
  out.push_back(std::move(r));
  return out;
}

std::optional<HermiteOutput> hermite_reduce(const QPoly& a, const QPoly& d) {
  auto sqf = squarefree_decomposition(d);
  if (!sqf) return std::nullopt;
  if (sqf->empty()) return HermiteOutput{{}, poly_trimmed(a), d};
  std::vector<QPoly> moduli;
  QPoly s{mpq_class(1)};
  for (const auto& [v, k] : *sqf) {
    moduli.push_back(poly_pow(v, uint32_t(k)));
    s = poly_mul(s, v);
  }
  auto p = partial_fraction_numerators(a, moduli);
  if (!p) return std::nullopt;
  HermiteOutput out{{}, {}, s};
  for (size_t i = 0; i < sqf->size(); ++i) {
    const auto& [v, k] = (*sqf)[i];
    const QPoly cof = poly_quo(s, v);
    QPoly A = poly_trimmed((*p)[i]);
    if (k >= 2) {
      const QPoly dv = poly_derivative(v);
      for (uint64_t m = k - 1; m >= 1; --m) {
        const QPoly mdv = poly_scale(dv, mpq_class(mpz_class(static_cast<unsigned long>(m))));
        auto inv = fpoly_inv_mod_q(fpoly_divrem_q(mdv, v).second, v);
        if (!inv) return std::nullopt;
        QPoly b = fpoly_divrem_q(poly_mul(poly_scale(A, -1), *inv), v).second;
        const QPoly t = poly_sub(poly_mul(poly_derivative(b), v), poly_mul(mdv, b));
        auto [quo, rem] = poly_divrem(poly_sub(A, t), v);
        if (!rem.empty()) return std::nullopt;
        A = std::move(quo);
        out.terms.push_back({std::move(b), v, m});
      }
    }
    out.numerator = poly_add(out.numerator, poly_mul(A, cof));
  }
  out.numerator = poly_trimmed(std::move(out.numerator));
  return out;
}

}  // namespace quorvane
