/*
 * Integrates N/D over the real line in exact arithmetic, one irreducible factor of D at a time.
 * Each quadratic power P^k gets its own partial-fraction numerator A, which is split into base-P
 * digits, and each digit over its power of P adds at most one rational multiple of a square root.
 * The sum is multiplied by π at the end. A nonconstant factor of another degree ends the call with
 * an error text.
 */
#include "definite/routes/quadratic_factors.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/routes/closed_forms.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

mpq_class coeff(const QPoly& p, size_t i) { return i < p.size() ? p[i] : mpq_class(0); }

// binom(2m − 2, m − 1) / 4^(m − 1): ∫ du/(u² + Δ)^m = that · π · Δ^(−(2m−1)/2).
mpq_class power_weight(uint32_t m) {
  mpz_class b;
  mpz_bin_uiui(b.get_mpz_t(), 2 * (m - 1), m - 1);
  mpz_class four = 1;
  for (uint32_t i = 1; i < m; ++i) four *= 4;
  mpq_class w(b, four);
  w.canonicalize();
  return w;
}

}  // namespace

std::expected<ExprId, std::string> quadratic_factor_closed_form(const QPoly& n, const QPoly& d, ExprPool& pool) {
  auto factored = UniPoly(qpoly_to_fmpz_poly(d), ExprId{}).factor_z();
  if (!factored) return std::unexpected("the denominator could not be factored over ℚ: " + message(factored.error()));
  std::vector<ExprId> terms;
  for (const auto& [factor, k] : factored->factors) {
    budget_poll();
    const QPoly pf = qpoly_monic(qpoly_trimmed(factor.poly.coeffs_as_rationals(0, factor.poly.length())));
    if (pf.size() <= 1) continue;
    if (pf.size() != 3)
      return std::unexpected(fmt::format("the denominator has an irreducible factor of degree {} over ℚ", pf.size() - 1));
    // N/D = A/P^k + B/Q with Q = D/P^k: A ≡ N·Q⁻¹ (mod P^k).
    const QPoly pk = qpoly_pow(pf, k);
    // pf is monic, so D's leading coefficient stays in rest and reaches A through the inverse.
    const QPoly rest = qpoly_quo(d, pk);
    const QPolyXgcd e = qpoly_xgcd(rest, pk);
    if (e.g.size() != 1) return std::unexpected("internal: the factors of the denominator are not coprime");
    QPoly a = qpoly_rem(qpoly_mul(n, qpoly_scale(e.s, 1 / e.g[0])), pk);
    const mpq_class p = pf[1], q = pf[0];
    const mpq_class delta = q - p * p / 4;
    if (delta <= 0) return std::unexpected("internal: a quadratic factor has real roots");
    // A = Σ a_j P^j: the term a_j/P^(k−j) for j < k.
    for (uint32_t j = 0; j < k; ++j) {
      budget_poll();
      auto [quo, digit] = qpoly_divrem(a, pf);
      a = std::move(quo);
      const uint32_t m = k - j;
      const mpq_class alpha = coeff(digit, 1), beta = coeff(digit, 0);
      // With u = x + p/2 the digit is αu + (β − αp/2). The odd αu part adds nothing in total,
      // because deg D ≥ deg N + 2 makes the 1/x tails cancel across the factors. For 1/(x² + 1)²,
      // j = 0 gives m = 2, β = 1 and weight 1/2, hence π/2.
      mpq_class weight = (beta - alpha * p / 2) * power_weight(m);
      if (weight == 0) continue;
      for (uint32_t i = 1; i < m; ++i) weight /= delta;
      auto root = sqrt_rational_expr(1 / delta, pool);
      if (!root) return std::unexpected("internal: non-positive radicand");
      terms.push_back(pool.mul({pool.from_rational(weight), *root}));
    }
  }
  if (terms.empty()) return pool.integer_i64(0);
  return times_pi(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

}  // namespace quorvane
