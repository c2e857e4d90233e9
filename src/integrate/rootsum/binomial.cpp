/*
 * Writes the roots of xⁿ + a₀ in real radicals. The positive root ρ = |a₀|^(1/n) is built once,
 * then the angles jπ/n in the upper half plane are visited: the ends 0 and π give real roots, and
 * the others give quadratics whose cosines and sines come from a small table of exact values.
 * Callers must test the polynomial with is_expandable_binomial first, as the construction does not
 * check it again.
 */
#include "integrate/rootsum/binomial.hpp"

#include <algorithm>
#include <array>

#include "budget/budget.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/exact_root.hpp"

namespace quorvane {

namespace {

constexpr std::array<int64_t, 7> kDegrees = {3, 4, 5, 6, 8, 10, 12};

ExprId root_of(int n, ExprPool& pool) { return rational_sqrt(mpq_class(n), pool); }

// (a + b·√c)/d with √c as rational_sqrt writes it.
ExprId surd(int a, int b, int c, int d, ExprPool& pool) {
  const ExprId root = pool.mul({pool.integer_i32(b), root_of(c, pool)});
  return pool.mul({pool.rational_i32(1, d), pool.add({pool.integer_i32(a), root})});
}

// √(a + b·√c)/d.
ExprId nested(int a, int b, int c, int d, ExprPool& pool) {
  const ExprId inner = pool.add({pool.integer_i32(a), pool.mul({pool.integer_i32(b), root_of(c, pool)})});
  return pool.mul({pool.rational_i32(1, d), pool.func("sqrt", {inner})});
}

// cos(π·u/v) for 0 ≤ u/v ≤ 1/2 with v one of the degrees' divisors above.
ExprId cos_pi_first_quarter(const mpq_class& t, ExprPool& pool) {
  // t must be in lowest terms, since the denominator picks the formula: 2/4 would be taken for an
  // eighth-turn case instead of 1/2. With t at most 1/2, denominators 5, 8, 10 and 12 each leave
  // two possible numerators, so testing u == 1 is enough; for example 2/5 gives (−1 + √5)/4.
  const long u = t.get_num().get_si(), v = t.get_den().get_si();
  if (u == 0) return pool.integer_i32(1);
  if (v == 2) return pool.integer_i32(0);
  if (v == 3) return pool.rational_i32(1, 2);
  if (v == 4) return pool.mul({pool.rational_i32(1, 2), root_of(2, pool)});
  if (v == 6) return pool.mul({pool.rational_i32(1, 2), root_of(3, pool)});
  if (v == 5) return u == 1 ? surd(1, 1, 5, 4, pool) : surd(-1, 1, 5, 4, pool);
  if (v == 8) return u == 1 ? nested(2, 1, 2, 2, pool) : nested(2, -1, 2, 2, pool);
  if (v == 10) return u == 1 ? nested(10, 2, 5, 4, pool) : nested(10, -2, 5, 4, pool);
  // v = 12: (√6 ± √2)/4.
  const ExprId sign = pool.integer_i32(u == 1 ? 1 : -1);
  const ExprId sum = pool.add({root_of(6, pool), pool.mul({sign, root_of(2, pool)})});
  return pool.mul({pool.rational_i32(1, 4), sum});
}

// cos(π·t) for 0 ≤ t ≤ 1.
ExprId cos_pi(const mpq_class& t, ExprPool& pool) {
  if (t <= mpq_class(1, 2)) return cos_pi_first_quarter(t, pool);
  // Uses cos(π − x) = −cos x to return to the table's range: t = 2/3 becomes −cos(π/3) = −1/2.
  const ExprId c = cos_pi_first_quarter(mpq_class(1 - t), pool);
  return pool.mul({pool.integer_i32(-1), c});
}

// sin(π·t) = cos(π·|1/2 − t|) for 0 ≤ t ≤ 1.
ExprId sin_pi(const mpq_class& t, ExprPool& pool) { return cos_pi_first_quarter(abs(mpq_class(mpq_class(1, 2) - t)), pool); }

// |s|^(1/n) > 0 with an integer radicand and its n-th powers taken out.
ExprId positive_root(const mpq_class& s, int64_t n, ExprPool& pool) {
  const mpq_class a = abs(s);
  // (u/v)^(1/n) = (u·v^(n−1))^(1/n)/v.
  mpz_class radicand = a.get_num();
  // Clears the denominator from under the root: for s = 1/2 and n = 3 the radicand is 1·2·2 = 4,
  // giving 4^(1/3)/2.
  for (int64_t k = 1; k < n; ++k) radicand *= a.get_den();
  mpq_class outside(1, a.get_den()), inside(radicand);
  if (auto split = split_root(inside, static_cast<unsigned long>(n))) {
    outside *= split->outside;
    inside = split->inside;
  }
  outside.canonicalize();
  const ExprId root = pool.pow(pool.from_rational(inside), pool.rational_i32(1, static_cast<int32_t>(n)));
  return simplify(pool.mul({pool.from_rational(outside), root}), pool).value;
}

}  // namespace

bool is_expandable_binomial(const QPoly& m) {
  const int64_t n = qpoly_degree(m);
  // The degree test runs first, so the coefficient reads after it have entries to look at.
  if (std::find(kDegrees.begin(), kDegrees.end(), n) == kDegrees.end() || m.back() != 1 || m[0] == 0) return false;
  for (int64_t k = 1; k < n; ++k)
    if (m[size_t(k)] != 0) return false;
  return true;
}

std::vector<RootTerm> binomial_root_terms(const QPoly& m, ExprPool& pool) {
  const int64_t n = qpoly_degree(m);
  const mpq_class s = -m[0];
  const ExprId rho = positive_root(s, n, pool);
  const ExprId rho2 = simplify(pool.pow(rho, pool.integer_i32(2)), pool).value;
  std::vector<RootTerm> out;
  // xⁿ = s: the angles 2kπ/n for s > 0, (2k + 1)π/n for s < 0, up to π.
  for (int64_t j = sgn(s) > 0 ? 0 : 1; j <= n; j += 2) {
    budget_poll();
    if (j == 0 || j == n) {
      out.push_back(RootValue{j == 0 ? rho : simplify(pool.mul({pool.integer_i32(-1), rho}), pool).value});
      continue;
    }
    mpq_class t(j, n);
    // The two-argument constructor does not reduce the fraction, and the cosine table depends on
    // it being reduced.
    t.canonicalize();
    // ρ·e^(±iθ) are the roots of x² − 2ρ·cos θ·x + ρ², discriminant −4ρ²·sin²θ.
    const ExprId p = simplify(pool.mul({pool.integer_i32(-2), rho, cos_pi(t, pool)}), pool).value;
    const ExprId sine = sin_pi(t, pool);
    const ExprId disc = simplify(pool.mul({pool.integer_i32(-4), rho2, pool.pow(sine, pool.integer_i32(2))}), pool).value;
    // The sign is −1 because 0 < t < 1 keeps the sine nonzero.
    out.push_back(QuadraticPair{p, rho2, disc, -1});
  }
  return out;
}

}  // namespace quorvane
