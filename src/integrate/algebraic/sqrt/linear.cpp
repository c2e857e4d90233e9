/*
 * Two shapes of B are tried in turn once the slope and shift of P have been read. A polynomial B
 * is expanded in powers of u by weight_integral, which returns the factor S that multiplies g;
 * failing that, a constant times a power of P needs just one term. Success pushes one step before
 * returning, while a refusal leaves `steps` untouched.
 */
#include "integrate/algebraic/sqrt/linear.hpp"

#include <gmpxx.h>

#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/sqrt/weights.hpp"
#include "kernel/display.hpp"

namespace quorvane {

namespace {

// P^k as a node: 1 for k = 0, P itself for k = 1.
ExprId power_node(ExprId p, const mpz_class& k, ExprPool& pool) {
  if (k == 0) return pool.integer_i32(1);
  if (k == 1) return p;
  return pool.pow(p, pool.integer(BigInt(k)));
}

// ∫ x^k·√u dx = a^−(k+1)·Σ_j C(k, j)·(−b)^(k−j)·u^(j+3/2)/(j + 3/2), summed
// over the weight's terms and gathered by the power of u: the polynomial S
// with ∫ B·√P = S·√P.
ExprId weight_integral(const QPoly& weight, const mpz_class& a, const mpz_class& b, ExprId p, ExprPool& pool) {
  const size_t m = weight.size();
  std::vector<mpq_class> by_power(m, mpq_class(0));  // coefficient of u^(j+1)
  for (size_t k = 0; k < m; ++k) {
    budget_poll();
    if (weight[k] == 0) continue;
    mpz_class a_power;
    // Substituting x = (u − b)/a gives a^k in the divisor, and dx = du/a gives one more a.
    mpz_pow_ui(a_power.get_mpz_t(), a.get_mpz_t(), k + 1);
    mpz_class binomial = 1, minus_b_power;
    for (size_t j = 0; j <= k; ++j) {
      // C(k, j) comes from C(k, j − 1); multiplying before dividing keeps the integer division
      // exact, as in 4·3/2 = 6 for k = 4, j = 2.
      if (j > 0) binomial = binomial * (k - j + 1) / j;
      mpz_pow_ui(minus_b_power.get_mpz_t(), mpz_class(-b).get_mpz_t(), k - j);
      // Only the numerator of the weight is read, so its coefficients must be integers. For B = x
      // and P = 2x + 3 the terms are −6/12 and 2/20, so S = −u/2 + u²/10.
      mpq_class term(2 * weight[k].get_num() * binomial * minus_b_power, (2 * j + 3) * a_power);
      // GMP arithmetic expects lowest terms and a positive denominator, and a negative a can make
      // this one negative.
      term.canonicalize();
      by_power[j] += term;
    }
  }
  std::vector<ExprId> terms;
  for (size_t j = 0; j < m; ++j)
    if (by_power[j] != 0) terms.push_back(pool.mul({pool.from_rational(by_power[j]), power_node(p, j + 1, pool)}));
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace

std::expected<ExprId, IntegrationError> integrate_sqrt_linear(ExprId b, ExprId p, ExprId g, ExprId x,
                                                              ExprPool& pool, std::vector<RewriteStep>& steps) {
  auto coeffs = integer_polynomial(p, x, pool, 1);
  if (!coeffs || coeffs->size() != 2)
    return std::unexpected(IntegrationError::not_implemented("linear radicand extraction failed"));
  const mpz_class a = (*coeffs)[1].get_num(), shift = (*coeffs)[0].get_num();
  if (auto weight = polynomial_weight(b, x, pool)) {
    const ExprId r = pool.mul({weight_integral(*weight, a, shift, p, pool), g});
    push_step(steps, RewriteStep{"alg_poly_linear", b, r, {}});
    return r;
  }
  // ∫ c·u^n·√u dx = 2c·u^(n+3/2)/(a·(2n + 3)); 2n + 3 is odd, so never zero.
  if (auto w = radicand_power(b, p, x, pool)) {
    const mpz_class n = mpz_class(static_cast<long>(w->n));
    const mpq_class scale(mpz_class(2), a * (2 * n + 3));
    // g carries the half power of u^(n+3/2), so P is raised only to n + 1; for n = −1 that node is
    // 1.
    std::vector<ExprId> factors{pool.from_rational(scale), power_node(p, n + 1, pool), g};
    if (w->factor) factors.push_back(*w->factor);
    const ExprId r = pool.mul(std::move(factors));
    push_step(steps, RewriteStep{w->factor ? "alg_rational_linear" : "alg_p_power_linear", b, r, {}});
    return r;
  }
  return std::unexpected(IntegrationError::not_implemented("∫ B(x)·sqrt(P(x)) with P linear: B = " +
                                                           message_text(pool, b) + " not handled"));
}

}  // namespace quorvane
