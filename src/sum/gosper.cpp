/*
 * Decides whether a term with shift quotient r has a hypergeometric antidifference, and finds it.
 * gosper_certificate reduces r, gets A, B and C from gosper_normal_form, bounds the degree of a
 * polynomial X and solves A(k)·X(k+1) − B(k−1)·X(k) = C(k) for its coefficients. The answer is R =
 * B(k−1)·X/C. Inputs beyond the size caps come back as errors, an unsolvable equation as an empty
 * optional, and long loops poll the budget.
 */
#include "sum/gosper.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "flint/poly.hpp"
#include "budget/budget_step.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

std::unexpected<SumErrorKind> too_large(const std::string& what, const std::string& value, int64_t cap) {
  return std::unexpected(not_hypergeometric("Gosper " + what + " " + value + " exceeds the supported " + std::to_string(cap)));
}

std::vector<QPoly> irreducible_factors(const QPoly& p) {
  std::vector<QPoly> out;
  if (qpoly_degree(p) < 1) return out;
  auto f = factor(qpoly_to_fmpz_poly(p), +[] { budget_step_or_throw(); });
  if (!f) return out;
  for (auto& [g, m] : f->factors)
    if (g.degree() >= 1) out.push_back(g.coeffs_as_rationals(0, g.length()));
  return out;
}

// x_0..x_d solving Σ x_j·cols[j] = rhs, free unknowns 0; none when inconsistent.
std::optional<std::vector<mpq_class>> solve_columns(const std::vector<QPoly>& cols, const QPoly& rhs) {
  const size_t n = cols.size();
  size_t rows = rhs.size();
  for (const QPoly& c : cols) rows = std::max(rows, c.size());
  std::vector<std::vector<mpq_class>> M(rows, std::vector<mpq_class>(n + 1));
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < cols[j].size(); ++i) M[i][j] = cols[j][i];
  for (size_t i = 0; i < rhs.size(); ++i) M[i][n] = rhs[i];
  std::vector<size_t> pivot_col;
  size_t p = 0;
  // Here p counts the pivots found so far. A column without a pivot is skipped, and its unknown
  // keeps the value 0.
  for (size_t c = 0; c < n && p < rows; ++c) {
    size_t l = p;
    while (l < rows && M[l][c] == 0) ++l;
    if (l == rows) continue;
    std::swap(M[l], M[p]);
    const mpq_class inv = 1 / M[p][c];
    for (size_t j = c; j <= n; ++j) M[p][j] *= inv;
    // Clears the column above the pivot as well as below, so each pivot unknown can be read
    // straight from the last column.
    for (size_t i = 0; i < rows; ++i) {
      if (i == p || M[i][c] == 0) continue;
      budget_poll();
      const mpq_class f = M[i][c];
      for (size_t j = c; j <= n; ++j)
        if (M[p][j] != 0) M[i][j] -= f * M[p][j];
    }
    pivot_col.push_back(c);
    ++p;
  }
  // Rows past the last pivot have become 0 = M[i][n], so a nonzero entry means there is no
  // solution.
  for (size_t i = p; i < rows; ++i)
    if (M[i][n] != 0) return std::nullopt;
  std::vector<mpq_class> x(n);
  for (size_t i = 0; i < p; ++i) x[pivot_col[i]] = M[i][n];
  return x;
}

// The same system when cols[j] has degree at most j + s: solved from the top
// degree down, each x_j read off the coefficient of k^(j+s), in O(n²) instead
// of a dense elimination. A column whose coefficient there vanishes leaves
// x_j as a parameter; the residual, affine in the parameters, must vanish.
std::optional<std::vector<mpq_class>> solve_by_degree(const std::vector<QPoly>& cols, const QPoly& rhs, int64_t s) {
  const size_t n = cols.size();
  std::vector<QPoly> residual{rhs};  // constant part, then the coefficient of each parameter
  std::vector<std::vector<mpq_class>> x(n);
  // Going down is what makes one pass enough: columns below j have no term at k^(j+s), so a
  // coefficient cleared here stays cleared.
  for (size_t j = n; j-- > 0;) {
    budget_poll();
    const int64_t pos = int64_t(j) + s;
    const mpq_class lead = qpoly_coeff(cols[j], pos);
    if (lead == 0) {
      // x_j becomes a new parameter: the last entry of its row is 1 and the others 0, and −cols[j]
      // joins the residual as that parameter's coefficient.
      x[j].assign(residual.size() + 1, 0);
      x[j].back() = 1;
      residual.push_back(qpoly_scale(cols[j], -1));
      continue;
    }
    x[j].assign(residual.size(), 0);
    for (size_t c = 0; c < residual.size(); ++c) {
      x[j][c] = qpoly_coeff(residual[c], pos) / lead;
      if (x[j][c] != 0) residual[c] = qpoly_sub(residual[c], qpoly_scale(cols[j], x[j][c]));
    }
  }
  std::vector<mpq_class> params;
  if (residual.size() > 1) {
    const std::vector<QPoly> param_cols(residual.begin() + 1, residual.end());
    // The residual is residual[0] + Σ t_i·residual[i], so the parameters must solve Σ
    // t_i·residual[i] = −residual[0].
    auto t = solve_columns(param_cols, qpoly_scale(residual[0], -1));
    if (!t) return std::nullopt;
    params = std::move(*t);
  } else if (!qpoly_trimmed(residual[0]).empty()) {
    return std::nullopt;
  }
  std::vector<mpq_class> out(n);
  for (size_t j = 0; j < n; ++j) {
    out[j] = x[j][0];
    // Rows differ in length: an x_j settled before a parameter appeared has no entry for it and
    // does not depend on it.
    for (size_t p = 1; p < x[j].size(); ++p) out[j] += x[j][p] * params[p - 1];
  }
  return out;
}

}  // namespace

std::vector<mpz_class> gosper_dispersion_set(const QPoly& a, const QPoly& b) {
  std::vector<mpz_class> hs;
  const std::vector<QPoly> fa = irreducible_factors(a), fb = irreducible_factors(b);
  for (const QPoly& p : fa) {
    const int64_t d = qpoly_degree(p);
    for (const QPoly& q : fb) {
      budget_poll();
      if (qpoly_degree(q) != d) continue;
      // Shifting q by h adds d·h to its second coefficient once q is made monic, which leaves one
      // possible h per pair. For p = k + 3 and q = k + 1, h = 3 − 1 = 2.
      const mpq_class h = (p[d - 1] / p[d] - q[d - 1] / q[d]) / d;
      if (h.get_den() != 1 || h < 1) continue;
      // Matching second coefficients is necessary but not sufficient from degree 2 on, so the
      // whole monic polynomials are compared.
      if (qpoly_scale(p, 1 / p[d]) == qpoly_scale(qpoly_compose_affine(q, 1, h), 1 / q[d])) hs.push_back(h.get_num());
    }
  }
  std::sort(hs.begin(), hs.end());
  // Different pairs of factors can meet at the same shift.
  hs.erase(std::unique(hs.begin(), hs.end()), hs.end());
  return hs;
}

std::expected<GosperNormalForm, SumErrorKind> gosper_normal_form(QPoly a, QPoly b) {
  a = qpoly_trimmed(std::move(a));
  b = qpoly_trimmed(std::move(b));
  if (a.empty()) return GosperNormalForm{{}, {mpq_class(1)}, {mpq_class(1)}};
  if (b.empty()) fatal("gosper_normal_form: denominator is zero");
  const int64_t deg = std::max(qpoly_degree(a), qpoly_degree(b));
  if (deg > kMaxGosperShiftDegree) return too_large("quotient degree", std::to_string(deg), kMaxGosperShiftDegree);
  const mpq_class Z = a.back() / b.back();
  a = qpoly_monic(a);
  b = qpoly_monic(b);
  QPoly C{mpq_class(1)};
  for (const mpz_class& hz : gosper_dispersion_set(a, b)) {
    budget_step_or_throw();
    if (hz > kMaxGosperShiftDegree) return too_large("shift", hz.get_str(), kMaxGosperShiftDegree);
    const int64_t h = hz.get_si();
    QPoly g = shifted_gcd(a, b, h);
    // Earlier rounds have divided factors out of a and b, so a shift found at the start may have
    // nothing left to remove.
    if (g.size() <= 1) continue;
    const int64_t grow = h * qpoly_degree(g);
    if (qpoly_degree(C) + grow > kMaxGosperShiftDegree)
      return too_large("shift product degree", std::to_string(qpoly_degree(C) + grow), kMaxGosperShiftDegree);
    auto a1 = qpoly_exact_quotient(a, g);
    auto b1 = qpoly_exact_quotient(b, qpoly_compose_affine(g, 1, -h));
    if (!a1 || !b1) fatal("gosper_normal_form: a shifted common factor does not divide");
    a = std::move(*a1);
    b = std::move(*b1);
    // Multiplying C by g(k−1)···g(k−h) makes C(k+1)/C(k) gain g(k)/g(k−h), exactly what a/b just
    // lost. For a = k + 2, b = k and h = 2, g = k + 2 and C = (k+1)·k, whose quotient is (k+2)/k.
    for (int64_t j = 1; j <= h; ++j) {
      budget_poll();
      C = qpoly_mul(C, qpoly_compose_affine(g, 1, -j));
    }
  }
  return GosperNormalForm{qpoly_scale(a, Z), std::move(b), std::move(C)};
}

// For t = k, r = (k+1)/k gives A = B = 1 and C = k. The degree bound is 2, X = (k² − k)/2 and R =
// (k − 1)/2, so R·t = k(k − 1)/2, whose difference is k.
std::expected<std::optional<QFrac>, SumErrorKind> gosper_certificate(const QFrac& r0) {
  const QFrac r = qfrac_reduce(r0.num, r0.den);
  if (r.is_zero()) return std::optional<QFrac>(QFrac::zero());
  auto nf = gosper_normal_form(r.num, r.den);
  if (!nf) return std::unexpected(nf.error());
  const QPoly& A = nf->A;
  const QPoly& C = nf->C;
  const QPoly B1 = qpoly_compose_affine(nf->B, 1, -1);
  const int64_t dA = qpoly_degree(A), dB = qpoly_degree(B1), dC = qpoly_degree(C);
  // The degree of X: deg C − max(dA, dB) unless the leading terms of A(k)X(k+1)
  // and B(k−1)X(k) can cancel, when it is deg C − d + 1 or the integer v below.
  std::vector<mpz_class> candidates;
  int64_t rise;  // deg(A·X(k+1) − B(k−1)·X(k)) − deg X, apart from one cancelling degree
  if (dA != dB || A.back() != B1.back()) {
    rise = std::max(dA, dB);
    candidates.push_back(dC - rise);
  } else {
    rise = dA - 1;
    candidates.push_back(dC - dA + 1);
    if (dA >= 1) {
      // With equal leading terms, the next coefficient of the left side is lc(A)·deg X + A[dA−1] −
      // B1[dA−1], up to the leading coefficient of X. It vanishes when deg X = v, so an integer v
      // is a further possible degree.
      const mpq_class v = (qpoly_coeff(B1, dA - 1) - qpoly_coeff(A, dA - 1)) / A.back();
      if (v.get_den() == 1) candidates.push_back(v.get_num());
    }
  }
  // Starting at −1 discards negative candidates; if none reaches 0, no polynomial X exists.
  mpz_class D = -1;
  for (const mpz_class& c : candidates) D = std::max(D, c);
  if (D < 0) return std::optional<QFrac>();
  if (D > kMaxGosperDegree) return too_large("degree bound", D.get_str(), kMaxGosperDegree);
  const int64_t d = D.get_si();
  std::vector<QPoly> cols;
  QPoly kj{mpq_class(1)}, k1j{mpq_class(1)};
  const QPoly kpoly{mpq_class(0), mpq_class(1)}, k1poly{mpq_class(1), mpq_class(1)};
  for (int64_t j = 0; j <= d; ++j) {
    budget_step_or_throw();
    // Column j is the image of X = k^j, with kj = k^j and k1j = (k+1)^j. Its degree is at most j +
    // rise, as solve_by_degree requires.
    cols.push_back(qpoly_sub(qpoly_mul(A, k1j), qpoly_mul(B1, kj)));
    kj = qpoly_mul(kj, kpoly);
    k1j = qpoly_mul(k1j, k1poly);
  }
  auto x = solve_by_degree(cols, C, rise);
  if (!x) return std::optional<QFrac>();
  QPoly X = qpoly_trimmed(std::move(*x));
  QFrac R = qfrac_reduce(qpoly_mul(B1, X), C);
  // R(k+1)·r(k) − R(k) = 1 in Q(k), or the certificate is not returned.
  if (qfrac_sub(qfrac_mul(qfrac_shift(R, 1), r), R) != QFrac::one())
    fatal("gosper_certificate: the certificate fails R(k+1)·r(k) − R(k) = 1");
  return std::optional<QFrac>(std::move(R));
}

}  // namespace quorvane
