/*
 * Computes exactly with complex numbers whose parts are rational, and builds dense polynomials
 * (index = power) and truncated series on them. These come together in gauss_laurent_coefficient,
 * which divides the pole's factor out of the denominator, expands numerator and quotient about the
 * pole, and multiplies one series by the inverse of the other. Zero may appear as [0] or as an
 * empty vector, and not every function accepts the empty form.
 */
#include "poly/gauss.hpp"

#include <algorithm>

#include "base/internal_error.hpp"

namespace quorvane {

GaussRational gauss_add(const GaussRational& a, const GaussRational& b) { return {a.re + b.re, a.im + b.im}; }

GaussRational gauss_mul(const GaussRational& a, const GaussRational& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

std::optional<GaussRational> gauss_div(const GaussRational& a, const GaussRational& b) {
  // The squared modulus of b, zero only for b = 0. Multiplying by the conjugate gives, for (1 +
  // 2i) / (1 + i), n = 2 and the result 3/2 + i/2.
  const mpq_class n = b.re * b.re + b.im * b.im;
  if (n == 0) return std::nullopt;
  return GaussRational{(a.re * b.re + a.im * b.im) / n, (a.im * b.re - a.re * b.im) / n};
}

GaussRational gauss_eval(const QPoly& p, const GaussRational& z) {
  GaussRational acc{0, 0}, w{1, 0};
  for (const auto& c : p) {
    acc = gauss_add(acc, gauss_mul({c, 0}, w));
    w = gauss_mul(w, z);
  }
  return acc;
}

// Counts derivatives until one is nonzero at z: x^2 at 0 gives 0, then 0 for 2x, then 2, so the
// order is 2.
uint32_t gauss_vanishing_order(const QPoly& p, const GaussRational& z) {
  uint32_t k = 0;
  QPoly q = p;
  for (;;) {
    if (!gauss_eval(q, z).is_zero()) return k;
    q = qpoly_derivative(q);
    ++k;
    // Without this exit a zero polynomial would loop forever, since it never evaluates to a
    // nonzero value.
    if (q.empty()) return k;
  }
}

GaussPoly gauss_poly_normalize(const GaussPoly& p) {
  GaussPoly out = p;
  while (out.size() > 1 && out.back().is_zero()) out.pop_back();
  if (out.empty()) out.push_back({0, 0});
  return out;
}

// The zero polynomial has degree 0 here, not -1, because its normal form keeps one entry.
int64_t gauss_poly_degree(const GaussPoly& p) { return int64_t(gauss_poly_normalize(p).size()) - 1; }

GaussRational gauss_poly_eval(const GaussPoly& p, const GaussRational& z) {
  GaussRational acc{0, 0};
  for (size_t i = p.size(); i-- > 0;) acc = gauss_add(gauss_mul(acc, z), p[i]);
  return acc;
}

// A constant yields an empty vector, not [0]. gauss_poly_eval reads that as zero, but
// gauss_poly_mul stops on it.
GaussPoly gauss_poly_derivative(const GaussPoly& p) {
  GaussPoly out;
  for (size_t i = 1; i < p.size(); ++i) {
    const mpq_class k{mpz_class(i)};
    out.push_back({p[i].re * k, p[i].im * k});
  }
  return out;
}

GaussPoly gauss_poly_add(const GaussPoly& a, const GaussPoly& b) {
  GaussPoly out(std::max(a.size(), b.size()), GaussRational{0, 0});
  for (size_t i = 0; i < a.size(); ++i) out[i] = gauss_add(out[i], a[i]);
  for (size_t i = 0; i < b.size(); ++i) out[i] = gauss_add(out[i], b[i]);
  return gauss_poly_normalize(out);
}

GaussPoly gauss_poly_mul(const GaussPoly& a, const GaussPoly& b) {
  if (a.empty() || b.empty()) fatal("gauss_poly_mul: empty operand");
  GaussPoly r(a.size() + b.size() - 1, GaussRational{0, 0});
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) r[i + j] = gauss_add(r[i + j], gauss_mul(a[i], b[j]));
  return gauss_poly_normalize(r);
}

GaussPoly gauss_poly_pow(const GaussPoly& p, uint32_t e) {
  GaussPoly result{{1, 0}}, base = p;
  while (e > 0) {
    if (e & 1u) result = gauss_poly_mul(result, base);
    // Skips a last squaring whose result would go unused.
    if (e < 2) break;
    base = gauss_poly_mul(base, base);
    e >>= 1;
  }
  return result;
}

GaussPoly gauss_linear_factor(const GaussRational& z) { return {{-z.re, -z.im}, {1, 0}}; }

std::pair<GaussPoly, GaussPoly> gauss_poly_divrem(const GaussPoly& a, const GaussPoly& b) {
  const GaussPoly A = gauss_poly_normalize(a), B = gauss_poly_normalize(b);
  const size_t db = B.size() - 1, da = A.size() - 1;
  if (db < 1) fatal("gauss_poly_divrem: the divisor must have degree at least 1");
  if (da < db) return {GaussPoly{}, A};
  GaussPoly Q(da - db + 1, GaussRational{0, 0}), R = A;
  // Each pass cancels the leading term exactly, and normalizing then shortens R, so the degree
  // falls. For x^2 + 1 by x - i, t is 1 and then i, leaving Q = [i, 1] and R = [0].
  while (R.size() - 1 >= db) {
    const size_t d = R.size() - 1;
    auto t = gauss_div(R[d], B[db]);
    if (!t) fatal("gauss_poly_divrem: zero leading coefficient");
    Q[d - db] = *t;
    for (size_t k = 0; k <= db; ++k) R[d - db + k] = gauss_add(R[d - db + k], gauss_mul({-t->re, -t->im}, B[k]));
    R = gauss_poly_normalize(R);
  }
  return {gauss_poly_normalize(Q), R};
}

std::vector<GaussRational> gauss_taylor_coefficients(const GaussPoly& p, const GaussRational& z, uint32_t k) {
  std::vector<GaussRational> out;
  GaussRational f{1, 0};
  GaussPoly q = p;
  // At step s, q is the s-th derivative and f is s!. For x^2 about 3 with k = 2 the output is 9,
  // 6, 2/2 = 1.
  for (uint32_t s = 0; s <= k; ++s) {
    auto v = gauss_div(gauss_poly_eval(q, z), f);
    out.push_back(v ? *v : GaussRational{0, 0});
    f = gauss_mul(f, {mpq_class(s + 1), 0});
    q = gauss_poly_derivative(q);
  }
  return out;
}

std::optional<std::vector<GaussRational>> gauss_series_inverse(const std::vector<GaussRational>& b) {
  if (b.empty() || b[0].is_zero()) return std::nullopt;
  const size_t n = b.size();
  std::vector<GaussRational> c(n, GaussRational{0, 0});
  c[0] = *gauss_div({1, 0}, b[0]);
  for (size_t k = 1; k < n; ++k) {
    // The product's coefficient k must be 0 for k ≥ 1, which fixes c[k] from the earlier entries:
    // b = [1, -1, 0] gives [1, 1, 1]. b[0] is nonzero here, so both dereferenced divisions hold a
    // value.
    GaussRational s{0, 0};
    for (size_t j = 1; j <= k; ++j) s = gauss_add(s, gauss_mul(b[j], c[k - j]));
    c[k] = *gauss_div({-s.re, -s.im}, b[0]);
  }
  return c;
}

std::vector<GaussRational> gauss_series_mul(const std::vector<GaussRational>& a, const std::vector<GaussRational>& b) {
  // Keeps as many terms as the longer operand has; entries beyond the shorter one count as zero.
  const size_t n = std::max(a.size(), b.size());
  std::vector<GaussRational> out(n, GaussRational{0, 0});
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j)
      if (j < a.size() && i - j < b.size()) out[i] = gauss_add(out[i], gauss_mul(a[j], b[i - j]));
  return out;
}

std::optional<GaussRational> gauss_laurent_coefficient(const GaussPoly& N, const GaussPoly& D,
                                                       const GaussRational& z, int32_t m) {
  if (m < 1) fatal("gauss_laurent_coefficient: the pole order must be at least 1");
  const GaussPoly L = gauss_poly_pow(gauss_linear_factor(z), uint32_t(m));
  auto [Q, R] = gauss_poly_divrem(D, L);
  // A nonzero remainder means that (x - z)^m does not divide D, so z is no pole of that order.
  for (const auto& c : R)
    if (!c.is_zero()) return std::nullopt;
  auto TN = gauss_taylor_coefficients(N, z, uint32_t(m - 1));
  auto TQ = gauss_taylor_coefficients(Q, z, uint32_t(m - 1));
  auto U = gauss_series_inverse(TQ);
  // No inverse exists when Q(z) = 0, that is, when D vanishes at z to an order above m.
  if (!U) return std::nullopt;
  // N/D is (x - z)^-m times this series, so the power -1 sits at index m - 1. For 1/(x^2 + 1) at i
  // with m = 1, Q(i) = 2i and the result is -i/2.
  return gauss_series_mul(TN, *U)[size_t(m - 1)];
}

ExprId gauss_rational_to_expr(const GaussRational& c, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (c.re != 0) terms.push_back(pool.from_rational(c.re));
  if (c.im != 0) {
    ExprId i = pool.symbol("I", Domain::Complex);
    if (c.im == 1) {
      terms.push_back(i);
    } else {
      ExprId k = pool.from_rational(c.im);
      terms.push_back(pool.mul({k, i}));
    }
  }
  // Zero parts were left out above, so 0 needs its own case and a single part is returned without
  // a sum around it.
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace quorvane
