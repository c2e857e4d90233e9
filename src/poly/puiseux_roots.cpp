// Rational roots of a rational polynomial, in the order in which the classic
// candidate search (p | a_0, q | a_m, trial-division order of the divisors,
// sign + before -) meets them. The roots themselves come from FLINT's exact
// factorisation, so no integer coefficient is ever factored or its divisors
// listed: that search costs the square root of the coefficients.
#include <algorithm>
#include <tuple>

#include "flint/poly.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

// Position of divisor d of n in the trial-division order 1, n, 2, n/2, ...
std::pair<mpz_class, int> divisor_key(const mpz_class& d, const mpz_class& n) {
  if (d * d <= n) return {d, 0};
  return {n / d, 1};
}

// Divisors of g when they can be listed cheaply; {1} beyond that.
std::vector<mpz_class> small_divisors(const mpz_class& g) {
  std::vector<mpz_class> out{1};
  if (mpz_sizeinbase(g.get_mpz_t(), 2) > 40) return out;
  const uint64_t n = g.get_ui();
  for (uint64_t d = 2; d * d <= n; ++d) {
    if (n % d) continue;
    out.emplace_back(static_cast<unsigned long>(d));
    if (n / d != d) out.emplace_back(static_cast<unsigned long>(n / d));
  }
  if (n > 1) out.emplace_back(static_cast<unsigned long>(n));
  return out;
}

}  // namespace

std::vector<mpq_class> qpoly_rational_roots(const QPoly& c) {
  QPoly t = qpoly_trimmed(c);
  std::vector<mpq_class> out;
  if (t.empty()) return out;
  size_t v = 0;
  while (t[v] == 0) ++v;
  if (v > 0) out.emplace_back(0);
  if (t.size() - v <= 1) return out;
  mpz_class L = 1;
  for (size_t k = v; k < t.size(); ++k) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), t[k].get_den_mpz_t());
  std::vector<mpz_class> a;
  for (size_t k = v; k < t.size(); ++k) a.push_back(mpz_class(L / t[k].get_den()) * t[k].get_num());
  const mpz_class a0 = abs(a.front()), am = abs(a.back());
  auto f = factor(FmpzPoly::from_coefficients(a));
  using Key = std::tuple<mpz_class, int, mpz_class, int, int>;
  std::vector<std::pair<Key, mpq_class>> found;
  for (const auto& [g, m] : f->factors) {
    if (g.degree() != 1) continue;
    mpq_class r(-integer_from_fmpz(g.coeff(0)), integer_from_fmpz(g.coeff(1)));
    r.canonicalize();
    const mpz_class p = abs(r.get_num()), q = r.get_den();
    std::optional<Key> best;
    mpz_class gq = gcd(mpz_class(a0 / p), mpz_class(am / q));
    for (const auto& s : small_divisors(gq)) {
      auto [kp, tp] = divisor_key(p * s, a0);
      auto [kq, tq] = divisor_key(q * s, am);
      Key key{kp, tp, kq, tq, r > 0 ? 0 : 1};
      if (!best || key < *best) best = key;
    }
    found.emplace_back(*best, r);
  }
  std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [k, r] : found) out.push_back(r);
  return out;
}

}  // namespace quorvane
