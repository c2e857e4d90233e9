/*
 * Computes exact Taylor coefficients of three related functions at 1 or 1/2 from zeta values. One
 * loop fills the coefficients; for the digamma and trigamma families they are the result, while
 * for Gamma they describe its logarithm and a recurrence then exponentiates them. The value at 1/2
 * is multiplied in last.
 */
#include "calculus/gamma_series.hpp"

#include <algorithm>

#include "calculus/euler_maclaurin.hpp"
#include "simplify/entry_points.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {

// ζ(k) for k >= 2: (−1)^(k/2+1) B_k (2π)^k / (2 k!) for even k, zeta(k) otherwise.
Coef zeta_value(unsigned k, const std::vector<mpq_class>& bernoulli, CoefRing& r) {
  ExprPool& pool = r.pool();
  if (k % 2 == 1) return r.of_expr(pool.func("zeta", {pool.integer_i64(k)}));
  mpz_class fact = 1, two_k = 1;
  for (unsigned i = 2; i <= k; ++i) fact *= i;
  mpz_mul_2exp(two_k.get_mpz_t(), two_k.get_mpz_t(), k);
  // For k = 2 this is 1/6 * 4 / 4 = 1/6, giving pi^2/6. For k = 4 it is -1/30 * 16 / 48 = -1/90,
  // and the sign flip below makes it 1/90.
  mpq_class c = bernoulli[k] * mpq_class(two_k) / mpq_class(2 * fact);
  c.canonicalize();
  if ((k / 2) % 2 == 0) c = -c;
  const ExprId pi = pi_symbol(pool);
  const ExprId pk = pool.pow(pi, pool.integer_i64(k));
  return r.of_expr(pool.mul({pool.from_rational(c), pk}));
}

}  // namespace

std::vector<Coef> gamma_family_taylor(GammaFamily f, GammaAnchor anchor, size_t n, CoefRing& r) {
  // A larger request is shortened without an error, so callers must go by the size of the result.
  n = std::min(n, kGammaSeriesMaxTerms);
  ExprPool& pool = r.pool();
  const bool half = anchor == GammaAnchor::Half;
  Coef psi1 = r.of_expr(pool.func("digamma", {pool.integer_i64(1)}));  // −γ
  if (half) {
    const ExprId two = pool.integer_i64(2);
    const ExprId log2 = pool.func("log", {two});
    psi1 = r.add(psi1, r.scale(r.of_expr(log2), mpq_class(-2)));
  }
  // ζ(k) for k <= n + 1 is the most any family needs.
  const std::vector<mpq_class> bernoulli = bernoulli_numbers(static_cast<unsigned>(n + 2));
  // ζ(k) times c_k.
  auto zeta = [&](size_t k) {
    const Coef z = zeta_value(static_cast<unsigned>(k), bernoulli, r);
    if (!half) return z;
    mpz_class c = 1;
    mpz_mul_2exp(c.get_mpz_t(), c.get_mpz_t(), static_cast<mp_bitcnt_t>(k));
    // c_k = 2^k - 1 at the anchor 1/2: for k = 2 it is 3, so the first trigamma coefficient is 3 *
    // pi^2/6 = pi^2/2.
    return r.scale(z, mpq_class(c - 1));
  };
  auto sign = [](size_t k) { return k % 2 == 0 ? mpq_class(1) : mpq_class(-1); };
  std::vector<Coef> out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    r.poll();
    switch (f) {
      case GammaFamily::Gamma:  // log Γ(1 + z) first
        // The constant term is zero because the value at the anchor is left out here, which lets
        // the recurrence start from g_0 = 1.
        out.push_back(k == 0 ? r.zero() : k == 1 ? psi1 : r.scale(zeta(k), mpq_class(sign(k) / mpq_class(mpz_class(k)))));
        break;
      case GammaFamily::Digamma: out.push_back(k == 0 ? psi1 : r.scale(zeta(k + 1), mpq_class(-sign(k)))); break;
      case GammaFamily::Trigamma: out.push_back(r.scale(zeta(k + 2), mpq_class(sign(k) * mpq_class(mpz_class(k + 1))))); break;
    }
  }
  if (f != GammaFamily::Gamma) return out;
  // g = exp(a): m g_m = Σ_{k=1}^{m} k a_k g_(m−k), each g_m expanded so that
  // the coefficients stay flat sums of monomials in the constants.
  std::vector<Coef> g{r.one()};
  for (size_t m = 1; m < n; ++m) {
    std::vector<ExprId> terms;
    // Every a_k and g_(m-k) read here is already final. For m = 2 the sum is 1/2 a_1 g_1 + a_2
    // g_0, which at the anchor 1 is psi(1)^2/2 + pi^2/12.
    for (size_t k = 1; k <= m; ++k) {
      r.poll();
      const ExprId w = pool.from_rational(mpq_class(mpz_class(k), mpz_class(m)));
      const ExprId a = r.to_expr(out[k]);
      const ExprId b = r.to_expr(g[m - k]);
      terms.push_back(pool.mul({w, a, b}));
    }
    const ExprId sum = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    g.push_back(r.of_expr(simplify_expanded(sum, pool).value));
  }
  if (!half) return g;
  const ExprId root_pi = pool.pow(pi_symbol(pool), pool.rational_i32(1, 2));
  const Coef gamma_half = r.of_expr(root_pi);
  // The recurrence is linear in g, so scaling all coefficients by sqrt(pi) afterwards equals
  // starting from g_0 = sqrt(pi), and the root stays out of the expansions.
  for (Coef& c : g) c = r.mul(c, gamma_half);
  return g;
}

}  // namespace quorvane
