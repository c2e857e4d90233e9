/*
 * Computes truncated Laurent series with exact rational coefficients, held as maps ordered by
 * exponent. Polynomials are expanded exactly, at a finite point or at infinity. The series of a
 * rational function is then the numerator's times the inverse of the denominator's, cut at the
 * requested bound. The inverse and the rational power copy their sparse input into dense vectors,
 * run a quadratic recurrence there and store the nonzero results sparsely again.
 */
#include "integrate/algebraic/curves/laurent.hpp"

#include <vector>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

namespace {

// Sums can cancel, and a stored zero at the lowest exponent would make begin() report a wrong
// valuation.
void drop_zeros(LaurentSeries& s) {
  std::erase_if(s, [](const auto& kv) { return kv.second == 0; });
}

// Dense recurrences run on this many coefficients at most; the callers check
// their bounds first, so a larger count is a caller bug.
void check_dense_count(int64_t count) {
  if (count > kMaxSeriesTerms + 1) fatal("series length beyond the checked cap");
}

LaurentSeries from_dense(const QPoly& p, int64_t shift) {
  LaurentSeries s;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != 0) s.emplace(int64_t(i) + shift, p[i]);
  }
  return s;
}

}  // namespace

mpq_class series_coefficient(const LaurentSeries& s, int64_t i) {
  const auto it = s.find(i);
  return it == s.end() ? mpq_class(0) : it->second;
}

std::optional<int64_t> series_valuation(const LaurentSeries& s) {
  if (s.empty()) return std::nullopt;
  return s.begin()->first;
}

LaurentSeries series_add(const LaurentSeries& a, const LaurentSeries& b) {
  LaurentSeries r = a;
  for (const auto& [i, c] : b) r[i] += c;
  drop_zeros(r);
  return r;
}

LaurentSeries series_mul(const LaurentSeries& a, const LaurentSeries& b, int64_t N) {
  LaurentSeries r;
  if (a.empty() || b.empty()) return r;
  for (const auto& [i, c] : a) {
    budget_poll();
    for (const auto& [j, d] : b) {
      // Exponents ascend, so once i + j reaches N every later j in b does too.
      if (i + j >= N) break;
      r[i + j] += c * d;
    }
  }
  drop_zeros(r);
  return r;
}

std::optional<LaurentSeries> series_inverse(const LaurentSeries& a, int64_t N) {
  if (a.empty()) return std::nullopt;
  const int64_t v = a.begin()->first;
  const int64_t count = N + v;  // coefficients of u^{-v}·(…) below N
  LaurentSeries r;
  // 1/a starts at u^{-v}; when that is already at or past N nothing lies below the bound, and the
  // empty series is the right answer.
  if (count <= 0) return r;
  check_dense_count(count);
  // Scaling by the inverse of the leading coefficient makes alpha[0] = 1, so the recurrence below
  // needs no division. The factor u is put back when the result is stored.
  const mpq_class u = 1 / a.begin()->second;
  std::vector<mpq_class> alpha(size_t(count), mpq_class(0));
  for (const auto& [i, c] : a) {
    if (i - v >= count) break;
    alpha[size_t(i - v)] = c * u;
  }
  std::vector<mpq_class> beta(size_t(count), mpq_class(0));
  beta[0] = 1;
  // From alpha·beta = 1, the coefficient at F > 0 vanishes, which gives beta_F from the earlier
  // betas. For a = 2u + 2u² and N = 2: v = 1, count = 3, beta = 1, −1, 1, and the result is
  // 1/2·u^{-1} − 1/2 + 1/2·u.
  for (int64_t F = 1; F < count; ++F) {
    budget_poll();
    mpq_class acc = 0;
    for (int64_t i = 1; i <= F; ++i) {
      if (alpha[size_t(i)] != 0) acc -= alpha[size_t(i)] * beta[size_t(F - i)];
    }
    beta[size_t(F)] = acc;
  }
  for (int64_t I = 0; I < count; ++I) {
    if (beta[size_t(I)] != 0) r.emplace(I - v, beta[size_t(I)] * u);
  }
  return r;
}

std::optional<LaurentSeries> series_rational_power(const LaurentSeries& a, const mpq_class& alpha, int64_t N) {
  // A leading coefficient of 1 keeps every coefficient rational, since 1^alpha = 1 for a
  // fractional alpha too.
  if (a.empty() || a.begin()->first != 0 || a.begin()->second != 1) return std::nullopt;
  LaurentSeries r;
  if (N <= 0) return r;
  check_dense_count(N);
  std::vector<mpq_class> dense(size_t(N), mpq_class(0));
  for (const auto& [i, c] : a) {
    if (i >= N) break;
    dense[size_t(i)] = c;
  }
  std::vector<mpq_class> b(size_t(N), mpq_class(0));
  b[0] = 1;
  const mpq_class alpha1 = alpha + 1;
  // Step k reads only b[0] to b[k−1]. For a = 1 + u and alpha = 1/2: b_1 = (3/2 − 1)·1 = 1/2, then
  // b_2 = (3/2 − 2)·(1/2)/2 = −1/8.
  for (int64_t k = 1; k < N; ++k) {
    budget_poll();
    mpq_class acc = 0;
    for (int64_t j = 1; j <= k; ++j) {
      if (dense[size_t(j)] != 0) acc += (alpha1 * j - k) * dense[size_t(j)] * b[size_t(k - j)];
    }
    b[size_t(k)] = acc / k;
  }
  for (int64_t k = 0; k < N; ++k) {
    if (b[size_t(k)] != 0) r.emplace(k, b[size_t(k)]);
  }
  return r;
}

LaurentSeries poly_series_at_point(const QPoly& p, const mpq_class& x0) {
  // Horner's rule in u: p(x0 + u) = (…(p_d·(x0 + u) + p_{d−1})·(x0 + u) + …).
  const QPoly t = qpoly_trimmed(p);
  QPoly acc;
  const QPoly shift{x0, mpq_class(1)};
  for (size_t k = t.size(); k-- > 0;) {
    budget_poll();
    acc = qpoly_add(qpoly_mul(acc, shift), QPoly{t[k]});
  }
  return from_dense(acc, 0);
}

LaurentSeries poly_series_at_infinity(const QPoly& p) {
  LaurentSeries s;
  const QPoly t = qpoly_trimmed(p);
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] != 0) s.emplace(-int64_t(k), t[k]);
  }
  return s;
}

namespace {

LaurentSeries quotient_series(const LaurentSeries& num, const LaurentSeries& den, int64_t N) {
  const auto vn = series_valuation(num);
  if (!vn) return {};
  // The numerator starts at u^vn, so inverse terms at or above N − vn could only reach exponents
  // at or above N.
  const auto inv = series_inverse(den, N - *vn);
  if (!inv) fatal("RatFn: zero denominator");
  return series_mul(num, *inv, N);
}

}  // namespace

LaurentSeries ratfn_series_at_point(const RatFn& c, const mpq_class& x0, int64_t N) {
  return quotient_series(poly_series_at_point(c.num, x0), poly_series_at_point(c.den, x0), N);
}

LaurentSeries ratfn_series_at_infinity(const RatFn& c, int64_t N) {
  return quotient_series(poly_series_at_infinity(c.num), poly_series_at_infinity(c.den), N);
}

std::optional<int64_t> ratfn_order_at_point(const RatFn& c, const mpq_class& x0) {
  if (c.is_zero()) return std::nullopt;
  // Both dereferences need nonzero polynomials: a zero numerator has returned above, and shifting
  // by x0 cannot turn a nonzero polynomial into zero.
  return *series_valuation(poly_series_at_point(c.num, x0)) - *series_valuation(poly_series_at_point(c.den, x0));
}

std::optional<int64_t> ratfn_order_at_infinity(const RatFn& c) {
  if (c.is_zero()) return std::nullopt;
  // A polynomial's series at infinity starts at minus its degree, so no expansion is needed: 1/x²
  // gives 2 − 0 = 2.
  return qpoly_degree(c.den) - qpoly_degree(c.num);
}

}  // namespace quorvane
