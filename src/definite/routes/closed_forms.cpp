/*
 * Builds the integral of C/A over the real line directly from the coefficients, with no root
 * finding: π·c0/√(a0·a2) for degree 2, and a formula in W = √(a0/a4) and S for degree 4. The
 * rational roots in both come from sqrt_rational_expr, which moves square factors out of the
 * radical before the result is assembled. Coefficients that fail a positivity test yield an error
 * text instead of an expression.
 */
#include "definite/routes/closed_forms.hpp"

#include "budget/budget.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "kernel/display.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

mpq_class coeff(const QPoly& p, size_t i) { return i < p.size() ? p[i] : mpq_class(0); }

// mpz_sqrt rounds down, so squaring the root back tells exact squares from the rest: 10 gives 3,
// and 9 ≠ 10 returns none.
std::optional<mpz_class> exact_sqrt(const mpz_class& n) {
  if (n < 0) return std::nullopt;
  mpz_class r;
  mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
  if (r * r != n) return std::nullopt;
  return r;
}

std::string not_positive_text(const std::string& value) {
  return "internal: S² = " + value + " is not positive, so the quartic spectral factor does not exist as expected";
}

}  // namespace

std::optional<ExprId> sqrt_rational_expr(const mpq_class& q, ExprPool& pool) {
  if (q <= 0) return std::nullopt;
  // √(n/d) = √(n·d)/d keeps the radicand an integer: 8/3 gives n = 24, the loop takes out 4,
  // leaving s = 2 and n = 6, and the result is (2/3)·√6.
  mpz_class n = q.get_num() * q.get_den();
  mpz_class s = 1;
  // Square factors up to 10^5 are taken out; a larger one stays under the root.
  for (unsigned long k = 2; k <= 100000; ++k) {
    if ((k & 1023) == 0) budget_poll();
    const mpz_class k2 = mpz_class(k) * k;
    if (k2 > n) break;
    while (n % k2 == 0) {
      n /= k2;
      s *= k;
    }
  }
  mpq_class c(s, q.get_den());
  c.canonicalize();
  if (n == 1) return pool.from_rational(c);
  const ExprId root = pool.pow(pool.integer(BigInt(n)), pool.rational_i32(1, 2));
  if (c == 1) return root;
  return pool.mul({pool.from_rational(c), root});
}

std::expected<ExprId, std::string> quadratic_closed_form(const QPoly& c, const QPoly& a, ExprPool& pool) {
  const mpq_class d = coeff(a, 0) * coeff(a, 2);
  if (d <= 0) return std::unexpected("internal: the normalised quadratic denominator is not positive definite");
  auto r = sqrt_rational_expr(d, pool);
  if (!r) return std::unexpected("internal: non-positive radicand");
  return times_pi(pool.mul({pool.from_rational(coeff(c, 0)), pool.pow(*r, pool.integer_i64(-1))}), pool);
}

std::expected<ExprId, std::string> quartic_closed_form(const QPoly& c, const QPoly& a, ExprPool& pool) {
  const mpq_class c0 = coeff(c, 0), c2 = coeff(c, 2), a0 = coeff(a, 0), a2 = coeff(a, 2), a4 = coeff(a, 4);
  if (a4 <= 0 || a0 <= 0) return std::unexpected("internal: the normalised quartic denominator is not positive definite");
  const mpq_class q = a0 / a4;
  // π·(c0 + c2·W) / (a4·W·S) with W = √q and S = √(a2/a4 + 2W).
  auto num_root = exact_sqrt(q.get_num()), den_root = exact_sqrt(q.get_den());
  // q is in lowest terms, so it is a rational square just when both parts are squares. For 1/(x⁴ +
  // 5x² + 4), W = 2, S² = 5 + 4 = 9, k = 1/2 and the value is π/6.
  if (num_root && den_root) {
    mpq_class w(*num_root, *den_root);
    w.canonicalize();
    const mpq_class s2 = a2 / a4 + 2 * w;
    // x⁴ − 2x² + 1 ends here with S² = −2 + 2 = 0: it has real double roots at ±1.
    if (s2 <= 0) return std::unexpected(not_positive_text(rational_text(s2)));
    auto s = sqrt_rational_expr(s2, pool);
    if (!s) return std::unexpected("internal: non-positive S²");
    const mpq_class k = (c0 + c2 * w) / (a4 * w);
    return times_pi(pool.mul({pool.from_rational(k), pool.pow(*s, pool.integer_i64(-1))}), pool);
  }
  auto w = sqrt_rational_expr(q, pool);
  if (!w) return std::unexpected("internal: non-positive W²");
  const ExprId s2 = pool.add({pool.from_rational(a2 / a4), pool.mul({pool.integer_i64(2), *w})});
  // S² = a₂/a₄ + 2√q may lie within rounding of 0: its sign is decided.
  if (decided_sign(s2, pool) != 1) {
    const std::optional<double> s2v = eval_with_pi(s2, pool);
    return std::unexpected(not_positive_text(s2v ? f64_text(*s2v) : message_text(pool, s2)));
  }
  const ExprId s = pool.pow(s2, pool.rational_i32(1, 2));
  const ExprId numerator = pool.add({pool.from_rational(c0), pool.mul({pool.from_rational(c2), *w})});
  const ExprId denominator = pool.mul({pool.from_rational(a4), s, *w});
  return times_pi(pool.mul({numerator, pool.pow(denominator, pool.integer_i64(-1))}), pool);
}

}  // namespace quorvane
