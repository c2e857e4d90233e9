/*
 * Does arithmetic on dense rational polynomials, where index i holds the coefficient of x^i.
 * Operands may carry trailing zeros, so code that needs the true leading coefficient trims first.
 * Sums, products and division work on GMP rationals one coefficient at a time, while powers and
 * gcds pass through FLINT types and are converted back. Division underlies the quotient,
 * remainder, lcm and extended gcd. Callers with unbounded sizes must ask the product or power
 * check first, because multiplication and powering end in fatal when it fails.
 */
#include "poly/qpoly.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "kernel/numbers.hpp"
#include "budget/budget_step.hpp"
#include "poly/fmpq_poly.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

void trim(QPoly& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

size_t trimmed_len(const QPoly& p) {
  size_t n = p.size();
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

}  // namespace

mpq_class rational_from_i64(int64_t n) { return mpq_class(BigInt::from_i64(n).inner); }

QPoly qpoly_trimmed(QPoly p) {
  trim(p);
  return p;
}

// The zero polynomial has degree -1, whether stored as [] or as a list of zeros.
int64_t qpoly_degree(const QPoly& p) { return int64_t(trimmed_len(p)) - 1; }

QPoly qpoly_add(const QPoly& a, const QPoly& b) {
  QPoly r(a);
  r.resize(std::max(a.size(), b.size()));
  for (size_t i = 0; i < b.size(); ++i) {
    budget_poll();
    r[i] += b[i];
  }
  // Leading terms can cancel: (x + 1) + (-x + 2) gives [3, 0], which must become [3].
  trim(r);
  return r;
}

mpq_class qpoly_coeff(const QPoly& p, int64_t i) {
  if (i < 0 || uint64_t(i) >= p.size()) return 0;
  return p[size_t(i)];
}

QPoly qpoly_sub(const QPoly& a, const QPoly& b) { return qpoly_add(a, qpoly_scale(b, -1)); }

QPoly qpoly_scale(const QPoly& p, const mpq_class& c) {
  if (c == 0 || p.empty()) return {};
  QPoly r(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    budget_poll();
    r[i] = p[i] * c;
  }
  // With c nonzero no term vanishes, so this removes only trailing zeros that p already had.
  trim(r);
  return r;
}

bool qpoly_product_fits(const QPoly& a, const QPoly& b) {
  // Lengths 3 and 4 give 3 + 4 - 1 = 6 coefficients. Stored lengths count here, trailing zeros
  // included.
  return a.empty() || b.empty() || uint64_t(a.size()) + b.size() - 1 <= kMaxDenseLength;
}

bool qpoly_power_fits(const QPoly& p, uint64_t n) {
  const int64_t d = qpoly_degree(p);
  // Tests d * n + 1 > kMaxDenseLength by division, so that the product cannot overflow; n > 0
  // guards the divisor.
  if (d > 0 && n > 0 && uint64_t(d) > (kMaxDenseLength - 1) / n) return false;
  uint64_t top = 0, terms = 0;
  for (const auto& c : p) {
    if (c == 0) continue;
    ++terms;
    // The minus one makes an integer count just its own bits: 5/1 gives 3 + 1 - 1 = 3.
    top = std::max<uint64_t>(top, mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2) - 1);
  }
  return power_size_ok(top, terms, n, double(std::max<int64_t>(d, 0)) * double(n) + 1);
}

QPoly qpoly_mul(const QPoly& a, const QPoly& b) {
  if (a.empty() || b.empty()) return {};
  if (!qpoly_product_fits(a, b)) fatal("QPoly product beyond the dense size limit");
  QPoly r(a.size() + b.size() - 1);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    for (size_t j = 0; j < b.size(); ++j) {
      budget_poll();
      r[i + j] += a[i] * b[j];
    }
  }
  trim(r);
  return r;
}

// Square-and-multiply on FLINT's rational polynomials (coefficient-wise GMP
// rationals took seconds for (x + 1)^4096), the budget asked between steps.
QPoly qpoly_pow(const QPoly& p, uint32_t n) {
  QPoly trimmed = qpoly_trimmed(p);
  // Only a positive power of zero returns here; p^0 goes on with the initial result 1, even for
  // the zero polynomial.
  if (n > 0 && trimmed.empty()) return {};
  if (!qpoly_power_fits(trimmed, n)) fatal("QPoly power beyond the dense size limit");
  FmpqPoly result(QPoly{mpq_class(1)}), base(trimmed);
  while (n > 0) {
    budget_step_or_throw();
    if (n & 1u) fmpq_poly_mul(result.get(), result.get(), base.get());
    n >>= 1;
    // For n = 5 the loop multiplies in p, squares to p^2 and p^4, multiplies in p^4 and stops.
    // Without the test it would also form the unused p^8.
    if (n > 0) fmpq_poly_mul(base.get(), base.get(), base.get());
  }
  return result.to_qpoly();
}

QPoly qpoly_derivative(const QPoly& p) {
  if (p.size() <= 1) return {};
  QPoly r(p.size() - 1);
  for (size_t k = 1; k < p.size(); ++k) r[k - 1] = p[k] * mpq_class(mpz_class(k));
  trim(r);
  return r;
}

mpq_class qpoly_eval(const QPoly& p, const mpq_class& x) {
  mpq_class r = 0;
  for (size_t i = p.size(); i-- > 0;) r = r * x + p[i];
  return r;
}

std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b) {
  QPoly B = qpoly_trimmed(b);
  if (B.empty()) fatal("qpoly_divrem: division by the zero polynomial");
  const size_t d = B.size() - 1;
  const mpq_class& lc = B[d];
  QPoly R = qpoly_trimmed(a);
  // A dividend shorter than the divisor is its own remainder. The empty test comes first because
  // R.size() - 1 would wrap.
  if (R.empty() || R.size() - 1 < d) return {QPoly{}, R};
  QPoly Q(R.size() - d);
  // Each round cancels the leading term exactly, so trim shortens R by at least one and the loop
  // ends. For (x^2 + 1) / (x - 1), Q gets x, leaving x + 1, then 1, leaving the remainder 2.
  while (!R.empty() && R.size() - 1 >= d) {
    mpq_class c = R.back() / lc;
    const size_t s = (R.size() - 1) - d;
    Q[s] += c;
    for (size_t k = 0; k <= d; ++k) {
      budget_poll();
      R[s + k] -= c * B[k];
    }
    trim(R);
  }
  trim(Q);
  trim(R);
  return {Q, R};
}

QPoly qpoly_quo(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).first; }
QPoly qpoly_rem(const QPoly& a, const QPoly& b) { return qpoly_trimmed(qpoly_divrem(a, b).second); }

QPoly qpoly_monic(const QPoly& p) {
  QPoly r = qpoly_trimmed(p);
  if (r.empty()) return r;
  mpq_class inv = 1 / r.back();
  return qpoly_scale(r, inv);
}

FmpzPoly qpoly_to_fmpz_poly(const QPoly& p) {
  mpz_class l = 1;
  for (const auto& c : p)
    if (c != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  FmpzPoly out;
  for (size_t i = 0; i < p.size(); ++i) {
    // l is a multiple of the denominator, so the division is exact: 1/2 + x/3 has l = 6 and gives
    // 3 + 2x.
    mpz_class v = mpz_class(l / p[i].get_den()) * p[i].get_num();
    out.set_coeff(i, v);
  }
  return out;
}

QPoly qpoly_gcd(const QPoly& a, const QPoly& b) {
  QPoly A = qpoly_trimmed(a), B = qpoly_trimmed(b);
  if (A.empty()) return qpoly_monic(B);
  if (B.empty()) return qpoly_monic(A);
  // Clearing denominators scales by nonzero constants, which changes a gcd over Q only by a
  // constant; the monic step removes it.
  FmpzPoly g = FmpzPoly::gcd(qpoly_to_fmpz_poly(A), qpoly_to_fmpz_poly(B));
  return qpoly_monic(g.coeffs_as_rationals(0, g.length()));
}

QPolyXgcd qpoly_xgcd(const QPoly& a0, const QPoly& b0) {
  QPoly a = qpoly_trimmed(a0), b = qpoly_trimmed(b0);
  // Without this return, a.back() below would read from an empty list.
  if (a.empty() && b.empty()) return {{}, {mpq_class(1)}, {}};
  QPoly s0{mpq_class(1)}, s1, t0, t1{mpq_class(1)};
  // Each round keeps s0 * a0 + t0 * b0 = a and s1 * a0 + t1 * b0 = b, while (a, b) becomes (b, a
  // mod b). The last nonzero a is therefore a gcd.
  while (!b.empty()) {
    budget_step_or_throw();
    auto [q, r] = qpoly_divrem(a, b);
    QPoly s2 = qpoly_sub(s0, qpoly_mul(q, s1));
    QPoly t2 = qpoly_sub(t0, qpoly_mul(q, t1));
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
    a = std::move(b);
    b = std::move(r);
  }
  // Scaling all three results by the same u keeps the identity while making g monic.
  const mpq_class u = 1 / a.back();
  return {qpoly_scale(s0, u), qpoly_scale(t0, u), qpoly_scale(a, u)};
}

QPoly qpoly_lcm(const QPoly& a, const QPoly& b) {
  // A zero operand gives 1 rather than 0. This also keeps a zero gcd from reaching the division
  // when both are zero.
  if (trimmed_len(a) == 0 || trimmed_len(b) == 0) return {mpq_class(1)};
  return qpoly_quo(qpoly_mul(a, b), qpoly_gcd(a, b));
}

}  // namespace quorvane
