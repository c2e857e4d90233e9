#include "integrate/risch/rde/algebraic_irreducible.hpp"

#include <numeric>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

bool is_rational_square(const mpq_class& c) {
  return sgn(c) >= 0 && mpz_perfect_square_p(c.get_num_mpz_t()) && mpz_perfect_square_p(c.get_den_mpz_t());
}

}  // namespace

bool qpoly_is_square(const QPoly& p) {
  const QPoly t = qpoly_trimmed(p);
  if (t.empty()) return true;
  if (!is_rational_square(t.back())) return false;
  if (t.size() == 1) return true;
  const QPoly m = qpoly_monic(t);
  const int64_t deg = qpoly_degree(m);
  if (deg % 2 != 0) return false;
  // The monic root r from the top down: the coefficient of x^(h+i) in r² is
  // 2·r_i + Σ r_k·r_l over k + l = h + i with i < k, l < h.
  const size_t h = size_t(deg / 2);
  QPoly r(h + 1);
  r[h] = 1;
  for (size_t i = h; i-- > 0;) {
    budget_poll();
    mpq_class acc = m[h + i];
    for (size_t k = i + 1; k < h; ++k)
      if (h + i - k > i && h + i - k < h) acc -= r[k] * r[h + i - k];
    r[i] = acc / 2;
  }
  return qpoly_mul(r, r) == m;
}

bool qpoly_pair_has_square(const QPoly& a, const QPoly& b) {
  return qpoly_is_square(a) || qpoly_is_square(b) || qpoly_is_square(qpoly_mul(a, b));
}

bool radical_irreducibility_unproved(int64_t n, const QPoly& p) {
  const QPoly t = qpoly_trimmed(p);
  if (t.empty() || n == 0 || n == 1 || t.size() == 1) return true;
  if (qpoly_degree(qpoly_gcd(t, qpoly_derivative(t))) <= 0) return false;
  const uint64_t un = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  return std::gcd(un, uint64_t(qpoly_degree(t))) != 1;
}

}  // namespace quorvane
