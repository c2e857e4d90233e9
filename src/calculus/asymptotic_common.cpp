/*
 * Numeric helpers on plain doubles and rationals, independent of one another apart from the degree
 * function, which relies on trimming. Two work on a table with one column per term and one entry
 * per sample point: one finds how many leading columns hold up, the other tabulates the error of a
 * chosen number of them. The rest find polynomial roots, normalise coefficient lists, format
 * doubles and guess fractions. Polynomials are stored constant first.
 */
#include "calculus/asymptotic_common.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quorvane {

std::string AsymptoticError::message() const {
  switch (kind) {
    case Kind::TermsZero: return "n_terms must be >= 1";
    case Kind::NoSeries: return "could not form a series of f(1/t) at t -> 0";
    case Kind::Diff: return detail;
    case Kind::GateRejected: return "numeric o()-gate rejected the asymptotic expansion";
    case Kind::ScaleUnsupported: return "asymptotic scale not supported by current rules";
    case Kind::TooLarge: return "input beyond the size limit";
  }
  return {};
}

// Each early return of i means that columns 0 to i - 1 passed and column i failed. Malformed
// input, such as a non-finite value or a column of the wrong length, gives 0 before any term is
// looked at.
size_t count_consistent_terms(const std::vector<double>& values, const std::vector<std::vector<double>>& columns,
                              double tol) {
  const size_t m = values.size();
  if (m == 0 || columns.empty()) return 0;
  for (double v : values)
    if (!std::isfinite(v)) return 0;
  for (const auto& c : columns)
    if (c.size() != m) return 0;
  std::vector<double> sum(m, 0.0);
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto& t = columns[i];
    for (double v : t)
      if (!std::isfinite(v)) return i;
    if (i >= 1) {
      double prev_ratio = 0;
      for (size_t j = 0; j < m; ++j) {
        const double p = columns[i - 1][j];
        if (p == 0) return i;
        const double r = std::fabs(t[j] / p);
        if (r > 1) return i;
        if (j >= 1 && r > prev_ratio * 1.000000001) return i;
        prev_ratio = r;
      }
    }
    std::vector<double> rel(m);
    bool any_large = false;
    for (size_t j = 0; j < m; ++j) {
      sum[j] += t[j];
      const double d = std::fabs(values[j] - sum[j]);
      if (d > tol * std::fabs(t[j]) + 1e-12) return i;
      rel[j] = t[j] == 0 ? d : d / std::fabs(t[j]);
      any_large = any_large || rel[j] > 1e-12;
    }
    // The relative remainder must fall by at least 1% from the first point to the last: 0.1 to
    // 0.05 passes, 0.1 to 0.0995 does not. The test is skipped when the remainders are all at
    // rounding level, where their order means nothing.
    if (m >= 2 && any_large && rel[m - 1] > 0.99 * rel[0]) return i;
  }
  return columns.size();
}

// Needs a value, and an entry in each used column, for every point; a k above the number of
// columns is capped. The 1e-300 floor keeps a zero reference from dividing by zero.
std::vector<VerificationRow> verification_rows(const std::vector<double>& points, const std::vector<double>& values,
                                               const std::vector<std::vector<double>>& columns, size_t k) {
  std::vector<VerificationRow> rows;
  const size_t used = std::min(k, columns.size());
  for (size_t j = 0; j < points.size(); ++j) {
    double approx = 0;
    for (size_t i = 0; i < used; ++i) approx += columns[i][j];
    rows.push_back({points[j], values[j], approx, std::fabs(values[j] - approx) / std::max(std::fabs(values[j]), 1e-300)});
  }
  return rows;
}

// An empty list gives none, while a constant gives an empty list of roots. For {-6, 2} the scaled
// polynomial is z - 3 and the first correction lands on 3.
std::optional<std::vector<std::complex<double>>> complex_roots_weierstrass(const std::vector<double>& coeffs) {
  if (coeffs.empty()) return std::nullopt;
  std::vector<double> c = coeffs;
  while (c.size() > 1 && std::fabs(c.back()) < 1e-300) c.pop_back();
  if (c.size() <= 1) return std::vector<std::complex<double>>{};
  const size_t n = c.size() - 1;
  const double lead = c.back();
  for (double& x : c) x /= lead;
  std::vector<std::complex<double>> z(n);
  for (size_t k = 0; k < n; ++k) {
    // The starting points are distinct and not mirrored in the real axis; real starts would stay
    // real and could not reach complex roots.
    const double th = 2 * M_PI * double(k) / double(n) + 0.4;
    z[k] = {0.4 + 0.9 * std::cos(th), 0.9 * std::sin(th)};
  }
  for (int sweep = 0; sweep < 2000; ++sweep) {
    double largest = 0;
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> d = 1;
      for (size_t l = 0; l < n; ++l)
        if (l != k) d *= z[k] - z[l];
      if (std::abs(d) < 1e-300) return std::nullopt;
      std::complex<double> p = 0;
      for (size_t i = c.size(); i-- > 0;) p = p * z[k] + c[i];
      const std::complex<double> corr = p / d;
      // Updated in place, so the later roots of the same sweep already use the new value.
      z[k] -= corr;
      const double a = std::abs(corr);
      if (a > largest) largest = a;
    }
    if (largest < 1e-14) return z;
  }
  return std::nullopt;
}

std::string shortest_decimal(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Fixed notation of extreme doubles runs to more than 300 characters, which the buffer must
  // hold.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::vector<mpq_class> trim_rational_coeffs(std::vector<mpq_class> c) {
  while (c.size() > 1 && sgn(c.back()) == 0) c.pop_back();
  if (c.empty()) c.push_back(0);
  return c;
}

// Trimming leaves at least one entry, so the subtraction cannot wrap; the zero polynomial and an
// empty list both have degree 0.
size_t rational_coeffs_degree(const std::vector<mpq_class>& c) { return trim_rational_coeffs(c).size() - 1; }

// Each step folds the next continued fraction digit into the convergent h1/k1. For 2.5 the digits
// 2 and 2 give 2/1, then 5/2, where the fraction part is 0 and the loop stops. A denominator past
// the cap leaves the previous convergent as the answer.
mpq_class nearby_rational(double x) {
  mpq_class best(0);
  long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double r = x;
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(r);
    if (std::fabs(a) > 1e15) break;
    const long long ai = static_cast<long long>(a);
    const long long h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (k2 > 1000000 || k2 <= 0) break;
    best = mpq_class(mpz_class(static_cast<signed long>(h2)), mpz_class(static_cast<signed long>(k2)));
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    if (r - a < 1e-12) break;
    r = 1.0 / (r - a);
  }
  best.canonicalize();
  return best;
}

}  // namespace quorvane
