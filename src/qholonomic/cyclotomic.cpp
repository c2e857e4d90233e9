/*
 * Builds cyclotomic polynomials and does valuations and modular arithmetic by polynomial division
 * over Q. The base step is phi_adic_split: the valuation subtracts its two counts, and the
 * reduction uses its cofactors, so powers of the modulus shared by numerator and denominator
 * cancel before an inverse is taken.
 */
#include "qholonomic/cyclotomic.hpp"

#include <map>

#include "budget/budget.hpp"

namespace quorvane::qholonomic {

QPoly cyclotomic_polynomial(uint32_t d) {
  const uint32_t n = d == 0 ? 1 : d;
  std::map<uint32_t, QPoly> found;
  for (uint32_t k = 1; k <= n; ++k) {
    if (n % k != 0) continue;
    QPoly p(size_t(k) + 1, mpq_class(0));
    p[0] = -1;
    p[k] = 1;
    // Divides q^k - 1 by the polynomials of the proper divisors of k, which the ascending loop has
    // already stored. For k = 6, removing those of 1, 2 and 3 leaves q^2 - q + 1.
    for (const auto& [e, phi] : found) {
      budget_poll();
      if (k % e == 0) p = qpoly_quo(p, phi);
    }
    found.emplace(k, std::move(p));
  }
  return found.at(n);
}

std::optional<QPoly> exact_quotient(const QPoly& p, const QPoly& q) {
  if (qpoly_trimmed(q).empty()) return std::nullopt;
  auto [quo, rem] = qpoly_divrem(p, q);
  if (!rem.empty()) return std::nullopt;
  return quo;
}

std::optional<std::pair<int64_t, QPoly>> phi_adic_split(const QPoly& modulus, const QPoly& p0) {
  QPoly p = qpoly_trimmed(p0);
  if (p.empty()) return std::nullopt;
  int64_t v = 0;
  for (;;) {
    budget_poll();
    auto q = exact_quotient(p, modulus);
    if (!q || q->empty()) break;
    p = std::move(*q);
    ++v;
  }
  return std::pair{v, p};
}

std::optional<int64_t> phi_adic_valuation(const QPoly& modulus, const QPoly& num, const QPoly& den) {
  auto a = phi_adic_split(modulus, num);
  auto c = phi_adic_split(modulus, den);
  if (!a || !c) return std::nullopt;
  return a->first - c->first;
}

std::optional<QPoly> reduce_mod_phi(const QPoly& modulus, const QPoly& num, const QPoly& den) {
  auto a = phi_adic_split(modulus, num);
  if (!a) return QPoly{};
  auto c = phi_adic_split(modulus, den);
  if (!c) return std::nullopt;
  // More factors above than below give zero, fewer give a pole. At modulus q - 1, (q^2 - 1)/(q -
  // 1) has one in each, so the cofactors q + 1 and 1 give 2.
  if (a->first > c->first) return QPoly{};
  if (a->first < c->first) return std::nullopt;
  auto inv = cyclotomic_inverse(modulus, qpoly_rem(c->second, modulus));
  if (!inv) return std::nullopt;
  return cyclotomic_mul(modulus, qpoly_rem(a->second, modulus), *inv);
}

QPoly cyclotomic_add(const QPoly& modulus, const QPoly& a, const QPoly& b) {
  return qpoly_rem(qpoly_add(a, b), modulus);
}

QPoly cyclotomic_mul(const QPoly& modulus, const QPoly& a, const QPoly& b) {
  if (qpoly_trimmed(a).empty() || qpoly_trimmed(b).empty()) return {};
  return qpoly_rem(qpoly_mul(a, b), modulus);
}

std::optional<QPoly> cyclotomic_inverse(const QPoly& modulus, const QPoly& a) {
  const QPoly r = qpoly_rem(a, modulus);
  if (r.empty()) return std::nullopt;
  const QPolyXgcd x = qpoly_xgcd(r, modulus);
  // A gcd of degree above 0 means a shares a factor with the modulus and has no inverse.
  if (qpoly_degree(x.g) != 0) return std::nullopt;
  return qpoly_rem(qpoly_scale(x.s, 1 / x.g[0]), modulus);
}

}  // namespace quorvane::qholonomic
