// The connection constant of a recurrence fitted from its exact terms on a
// logarithmic scale, extrapolated twice to judge convergence, and gated at
// four further indices.
#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "budget/budget.hpp"
#include "base/decimal_text.hpp"
#include "holonomic/recurrence_asymptotics.hpp"
#include "kernel/numbers.hpp"

namespace quorvane::holonomic {

namespace {

// Working precision in bits. ln|u_N| and N*ln|rho| are large and nearly equal, so their difference
// loses leading bits that double could not spare.
constexpr mpfr_prec_t kPrec = 192;
// Applies to numerator and denominator separately.
constexpr size_t kMaxTermBits = size_t(1) << 22;
// All terms of one run together (128 MiB): the run ends, as at a term past
// kMaxTermBits, before the terms it keeps outgrow memory.
constexpr size_t kMaxRunBits = size_t(1) << 30;

using Estimate = std::pair<double, double>;

// The exact root is preferred because an error in ln|rho| is later multiplied by N.
Mpfr ln_abs_rho(const std::optional<mpq_class>& rho_exact, double rho) {
  Mpfr v(kPrec);
  if (rho_exact) mpfr_set_q(v.get(), rho_exact->get_mpq_t(), MPFR_RNDN);
  else mpfr_set_d(v.get(), rho, MPFR_RNDN);
  mpfr_abs(v.get(), v.get(), MPFR_RNDN);
  mpfr_log(v.get(), v.get(), MPFR_RNDN);
  return v;
}

// Estimates C at each N = b + offset as u_N / (rho^N * N^alpha), computed through logarithms since
// u_N itself may be far outside the range of double. Gives nothing if an index is not among the
// terms, a term is zero, the signs disagree or the estimates spread too widely.
std::optional<std::vector<Estimate>> connection_estimates(const std::vector<mpq_class>& terms, int64_t start, int64_t b,
                                                          const std::vector<int64_t>& offsets, double alpha,
                                                          const Mpfr& ln_rho, bool rho_negative) {
  std::vector<Estimate> out;
  std::vector<double> logs;
  int first_sign = 0;
  for (int64_t o : offsets) {
    const int64_t N = b + o;
    const int64_t idx = N - start;
    if (idx < 0 || uint64_t(idx) >= terms.size()) return std::nullopt;
    const mpq_class& u = terms[size_t(idx)];
    if (u == 0) return std::nullopt;
    int sign = sgn(u);
    // rho^N is negative for odd N when rho < 0, so the sign of the quotient flips.
    if (rho_negative && (N % 2 != 0)) sign = -sign;
    // Zero can mark "not set yet" because u is nonzero here and its sign is 1 or -1.
    if (first_sign == 0) first_sign = sign;
    if (sign != first_sign) return std::nullopt;
    Mpfr l(kPrec), t(kPrec);
    mpfr_set_q(l.get(), u.get_mpq_t(), MPFR_RNDN);
    mpfr_abs(l.get(), l.get(), MPFR_RNDN);
    mpfr_log(l.get(), l.get(), MPFR_RNDN);
    mpfr_mul_si(t.get(), ln_rho.get(), long(N), MPFR_RNDN);
    mpfr_sub(l.get(), l.get(), t.get(), MPFR_RNDN);
    mpfr_set_si(t.get(), long(N), MPFR_RNDN);
    mpfr_log(t.get(), t.get(), MPFR_RNDN);
    Mpfr a(kPrec);
    mpfr_set_d(a.get(), alpha, MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), a.get(), MPFR_RNDN);
    mpfr_sub(l.get(), l.get(), t.get(), MPFR_RNDN);
    const double ln_c = mpfr_get_d(l.get(), MPFR_RNDN);
    if (!std::isfinite(ln_c)) return std::nullopt;
    logs.push_back(ln_c);
    out.emplace_back(double(N), sign * std::exp(ln_c));
  }
  // A spread of 0.25 in the logarithm lets the largest and smallest estimate differ by a factor of
  // about 1.28.
  if (*std::max_element(logs.begin(), logs.end()) - *std::min_element(logs.begin(), logs.end()) > 0.25)
    return std::nullopt;
  return out;
}

// Solves c0 + c1/N + c2/N^2 = estimate for the first three entries and returns c0, the value as N
// grows without bound. The caller must supply at least three entries.
std::optional<double> richardson_limit(const std::vector<Estimate>& e) {
  double m[3][4];
  for (int r = 0; r < 3; ++r) {
    const double n = e[size_t(r)].first;
    m[r][0] = 1;
    m[r][1] = 1 / n;
    m[r][2] = 1 / (n * n);
    m[r][3] = e[size_t(r)].second;
  }
  for (int col = 0; col < 3; ++col) {
    int piv = col;
    // Picks the largest entry in the column as pivot, to limit rounding error.
    for (int r = col; r < 3; ++r)
      if (std::abs(m[r][col]) >= std::abs(m[piv][col])) piv = r;
    if (std::abs(m[piv][col]) < 1e-300) return std::nullopt;
    std::swap(m[piv], m[col]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < 4; ++c) m[r][c] -= f * m[col][c];
    }
  }
  // Elimination cleared the column above and below each pivot, so c0 follows from its own row
  // without back substitution.
  const double c0 = m[0][3] / m[0][0];
  if (!std::isfinite(c0)) return std::nullopt;
  return c0;
}

std::string triple(int64_t b, int64_t x, int64_t y, int64_t z) {
  return "[" + std::to_string(b + x) + ", " + std::to_string(b + y) + ", " + std::to_string(b + z) + "]";
}

std::string shortest(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

}  // namespace

// Fixed notation can need over 300 digits before or after the point, which is why the buffer is
// much larger than the one in shortest.
std::string plain_decimal(double x) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string exponent_text(double x, int digits) { return scientific_text(x, digits); }

// Extends the terms by solving sum_i p_i(n)*u(n+i) = 0 for u(n+J). With p = [-1, -1, 1] and terms
// 0, 1 from start 0, the next index is 2, n is 0 and u = 1. With fewer than J initial terms,
// started is false and the result empty. The run may stop before target, so callers have to check
// the length.
std::vector<mpq_class> run_recurrence_forward(const std::vector<RatCoeffs>& p, std::vector<mpq_class> terms,
                                              int64_t start, int64_t target, bool& started) {
  const size_t J = p.size() - 1;
  started = terms.size() >= J;
  if (!started) return {};
  size_t run_bits = 0;
  while (start + int64_t(terms.size()) <= target) {
    budget_poll();
    const int64_t e = start + int64_t(terms.size());
    const mpq_class n(mpz_class(std::to_string(e - int64_t(J))));
    const mpq_class lead = rational_coeffs_eval(p[J], n);
    // With a zero leading coefficient the recurrence does not determine the next term.
    if (lead == 0) break;
    mpq_class s = 0;
    for (size_t i = 0; i < J; ++i) s += rational_coeffs_eval(p[i], n) * terms[terms.size() - J + i];
    mpq_class u = -s / lead;
    const size_t num_bits = mpz_sizeinbase(u.get_num_mpz_t(), 2), den_bits = mpz_sizeinbase(u.get_den_mpz_t(), 2);
    run_bits += num_bits + den_bits;
    // The term that crosses a limit is dropped; those before it are kept.
    if (num_bits > kMaxTermBits || den_bits > kMaxTermBits || run_bits > kMaxRunBits) break;
    terms.push_back(std::move(u));
  }
  return terms;
}

// Returns the index where a closing run of at least J + 1 zeros begins, or start if all terms are
// zero. With J = 2 and start 0, the terms 5, 3, 0, 0, 0 give 2.
std::optional<int64_t> eventually_zero_from(const std::vector<mpq_class>& terms, int64_t start, uint64_t J) {
  if (terms.empty()) return std::nullopt;
  size_t zeros = 0;
  for (size_t i = terms.size(); i-- > 0 && terms[i] == 0;) ++zeros;
  if (zeros == terms.size()) return start;
  if (zeros < J + 1) return std::nullopt;
  return start + int64_t(terms.size() - zeros);
}

// Needs terms up to index b + 1024. The second fit uses halved offsets, and its distance from the
// first measures convergence.
std::optional<ConnectionFit> fit_connection_constant(int64_t start, int64_t b, double rho,
                                                     const std::optional<mpq_class>& rho_exact, double alpha,
                                                     std::vector<std::string>& log, const std::vector<mpq_class>& terms) {
  const Mpfr ln_rho = ln_abs_rho(rho_exact, rho);
  auto first = connection_estimates(terms, start, b, {256, 512, 1024}, alpha, ln_rho, rho < 0);
  if (!first) return std::nullopt;
  auto c = richardson_limit(*first);
  if (!c) return std::nullopt;
  auto second = connection_estimates(terms, start, b, {128, 256, 512}, alpha, ln_rho, rho < 0);
  if (!second) return std::nullopt;
  auto c2 = richardson_limit(*second);
  if (!c2) return std::nullopt;
  const double m = std::fmax(std::abs(*c), std::abs(*c2));
  const double drift = m > 0 ? std::abs(*c - *c2) / m : 0;
  log.push_back("connection constant fitted from the exact terms at N = " + triple(b, 256, 512, 1024) + ": C = " +
                shortest(*c) + " (refit at N = " + triple(b, 128, 256, 512) + " gave " + shortest(*c2) +
                ", a relative move of " + exponent_text(drift, 3) + ")");
  // A drift above 0.001 still returns the fit, with the last field false, so callers must look at
  // that flag.
  return ConnectionFit{*c, b + 1024, *c2, b + 512, drift, drift <= 0.001};
}

std::optional<std::vector<std::array<double, 4>>> gate_connection_constant(const std::vector<mpq_class>& terms,
                                                                           int64_t start, int64_t b, double rho,
                                                                           const std::optional<mpq_class>& rho_exact,
                                                                           double alpha, double c) {
  const Mpfr ln_rho = ln_abs_rho(rho_exact, rho);
  // These offsets are not used by the fit, so the constant is tested at other terms than those
  // that produced it.
  auto est = connection_estimates(terms, start, b, {80, 160, 320, 640}, alpha, ln_rho, rho < 0);
  if (!est || !std::isfinite(c)) return std::nullopt;
  const auto& e = *est;
  bool all_tiny = true;
  for (const auto& [N, cn] : e) {
    if (!std::isfinite(cn)) return std::nullopt;
    // The small absolute part keeps the bound from collapsing to zero when c is zero.
    if (std::abs(cn - c) > 4.0 * std::abs(c) + 1e-12) return std::nullopt;
    if (std::abs(cn - c) / std::abs(c) > 1e-12) all_tiny = false;
  }
  if (!all_tiny) {
    const double r0 = std::abs(e.front().second - c) / std::abs(c), r1 = std::abs(e.back().second - c) / std::abs(c);
    // Unless all estimates already agree with c to 1e-12, the relative error must fall by at least
    // 1% from offset 80 to 640: 0.08 then 0.01 passes, while 0.08 then 0.0795 exceeds 0.0792 and
    // fails.
    if (r1 > 0.99 * r0) return std::nullopt;
  }
  std::vector<std::array<double, 4>> rows;
  // Each row holds the index, the estimate, the fitted constant and their distance relative to the
  // estimate.
  for (const auto& [N, cn] : e) rows.push_back({N, cn, c, std::abs(cn - c) / std::fmax(std::abs(cn), 1e-300)});
  return rows;
}

}  // namespace quorvane::holonomic
