/*
 * Computes the integral of C/A by substituting x = i·s, which turns the even polynomials into real
 * polynomials in s. The rotated denominator is factored over ℚ, and its factors with all roots in
 * the left half-plane are gathered into a monic h, so that it equals lc·h(s)·h(−s). A linear
 * system then gives the numerator X of the partial fraction X(s)/h(s), and the integral is read
 * off X's top coefficient. The stability test decides which factors belong to h, and every step
 * stays exact.
 */
#include "definite/routes/spectral.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "poly/errors.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

mpq_class coeff(const QPoly& p, size_t i) { return i < p.size() ? p[i] : mpq_class(0); }

// P(i·s) for an even P: coefficient i is negated when i ≡ 2 (mod 4).
QPoly rotate(const QPoly& p) {
  QPoly r(p.size());
  for (size_t i = 0; i < p.size(); i += 2) r[i] = (i % 4 == 2) ? mpq_class(-p[i]) : p[i];
  return qpoly_trimmed(std::move(r));
}

QPoly shift_up(const QPoly& p, size_t k) {
  QPoly r(k, mpq_class(0));
  r.insert(r.end(), p.begin(), p.end());
  return qpoly_trimmed(std::move(r));
}

// Gauss–Jordan over Q; the solution, or none without a pivot.
std::optional<std::vector<mpq_class>> solve(std::vector<std::vector<mpq_class>> m, std::vector<mpq_class> b) {
  const size_t n = b.size();
  if (m.size() != n) return std::nullopt;
  for (auto& row : m)
    if (row.size() != n) return std::nullopt;
  for (size_t c = 0; c < n; ++c) {
    budget_poll();
    size_t r = c;
    while (r < n && m[r][c] == 0) ++r;
    if (r == n) return std::nullopt;
    std::swap(m[r], m[c]);
    std::swap(b[r], b[c]);
    // A copy, because dividing the row overwrites m[c][c]; f below is copied for the same reason.
    const mpq_class pivot = m[c][c];
    for (auto& v : m[c]) v /= pivot;
    b[c] /= pivot;
    for (size_t r2 = 0; r2 < n; ++r2) {
      if (r2 == c || m[r2][c] == 0) continue;
      const mpq_class f = m[r2][c];
      for (size_t k = 0; k < n; ++k) m[r2][k] -= f * m[c][k];
      b[r2] -= f * b[c];
    }
  }
  return b;
}

}  // namespace

HurwitzVerdict is_hurwitz(const QPoly& p0) {
  const QPoly p = qpoly_trimmed(p0);
  if (p.empty()) return HurwitzVerdict::Degenerate;
  const size_t d = p.size() - 1;
  if (d == 0) return HurwitzVerdict::Stable;
  std::vector<mpq_class> c(d + 1);
  for (size_t i = 0; i <= d; ++i) c[i] = p[d - i];
  if (c[0] < 0)
    for (auto& v : c) v = -v;
  // Once the leading coefficient is positive, positive coefficients throughout are necessary for
  // stability, so a missing power already fails: s² + 1 has its roots on the imaginary axis.
  for (const auto& v : c)
    if (v <= 0) return HurwitzVerdict::NotStable;
  const size_t w = d / 2 + 1;
  std::vector<mpq_class> prev(w, mpq_class(0)), cur(w, mpq_class(0));
  // The first two Routh rows take alternate coefficients from the highest down, and each later row
  // comes from the two before it. For s³ + 2s² + 3s + 4 the rows start as [1, 3] and [2, 4], the
  // first column runs 1, 2, 1, 4, and the verdict is Stable.
  for (size_t i = 0; i <= d; ++i) (i % 2 == 0 ? prev : cur)[i / 2] = c[i];
  for (size_t step = 0; step + 1 < d; ++step) {
    budget_poll();
    if (cur[0] == 0) return HurwitzVerdict::Degenerate;
    if (cur[0] < 0) return HurwitzVerdict::NotStable;
    std::vector<mpq_class> next(w, mpq_class(0));
    const mpq_class ratio = prev[0] / cur[0];
    for (size_t j = 0; j + 1 < w; ++j) next[j] = prev[j + 1] - ratio * cur[j + 1];
    prev = std::move(cur);
    cur = std::move(next);
  }
  if (cur[0] > 0) return HurwitzVerdict::Stable;
  return cur[0] == 0 ? HurwitzVerdict::Degenerate : HurwitzVerdict::NotStable;
}

std::expected<ExprId, std::string> spectral_closed_form(const QPoly& c, const QPoly& a, int64_t n, ExprPool& pool) {
  const QPoly r = rotate(a), nr = rotate(c);
  const mpq_class lc = coeff(a, size_t(2 * n));
  if (lc == 0) return std::unexpected("internal: degenerate spectral factor");
  // Dividing by A's leading coefficient, not r's, leaves the leading coefficient (−1)^n, which is
  // also that of h(s)·h(−s) for a monic h of degree n.
  const QPoly rm = qpoly_scale(r, 1 / lc);
  const UniPoly integer_form(qpoly_to_fmpz_poly(rm), ExprId{});
  auto factored = integer_form.factor_z();
  if (!factored)
    return std::unexpected("the rotated denominator could not be factored over ℚ: " + message(factored.error()));
  QPoly h{mpq_class(1)};
  for (const auto& [factor, multiplicity] : factored->factors) {
    budget_poll();
    const QPoly f = qpoly_trimmed(factor.poly.coeffs_as_rationals(0, factor.poly.length()));
    if (f.size() <= 1) continue;
    if (is_hurwitz(f) == HurwitzVerdict::Stable) {
      for (uint32_t k = 0; k < multiplicity; ++k) h = qpoly_mul(h, f);
    } else if (is_hurwitz(reflect_poly(f)) != HurwitzVerdict::Stable) {
      return std::unexpected(fmt::format(
          "the spectral factorisation of the rotated denominator is not rational: the irreducible factor of degree "
          "{} has roots in both half-planes, so the Hurwitz factor needs an algebraic extension (deg ≤ 4 "
          "denominators are handled in radicals instead; this one is degree {})",
          f.size() - 1, 2 * n));
    }
  }
  const mpq_class lch = h.back();
  if (lch == 0) return std::unexpected("internal: degenerate spectral factor");
  const QPoly hm = qpoly_scale(h, 1 / lch);
  if (int64_t(hm.size()) - 1 != n)
    return std::unexpected(fmt::format(
        "the Hurwitz part has degree {} but half the rotated denominator's degree is {}; the spectral "
        "factorisation is not rational",
        hm.size() - 1, n));
  // An exact comparison, so a wrong choice of factors cannot reach the linear system.
  if (qpoly_mul(hm, reflect_poly(hm)) != rm)
    return std::unexpected("internal: the reconstructed spectral factor does not reproduce the denominator");
  const QPoly e = even_part(hm);
  const QPoly o = qpoly_sub(hm, e);
  const size_t size = static_cast<size_t>(n);
  std::vector<std::vector<mpq_class>> m(size, std::vector<mpq_class>(size));
  std::vector<mpq_class> b(size);
  // The unknowns are the coefficients of X in C(i·s) = lc·(X(s)·h(−s) + X(−s)·h(s)). The bracket
  // is twice the even part of X(s)·h(−s), so an even k pairs s^k with e and an odd k pairs it with
  // −o. Only even powers up to 2n − 2 remain, giving n equations for n unknowns.
  for (int64_t k = 0; k < n; ++k) {
    budget_poll();
    const QPoly col = (k % 2 == 0) ? qpoly_scale(shift_up(e, size_t(k)), 2 * lc)
                                   : qpoly_scale(shift_up(o, size_t(k)), -2 * lc);
    for (int64_t row = 0; row < n; ++row) m[size_t(row)][size_t(k)] = coeff(col, size_t(2 * row));
  }
  for (int64_t row = 0; row < n; ++row) b[size_t(row)] = coeff(nr, size_t(2 * row));
  auto x = solve(std::move(m), std::move(b));
  if (!x) return std::unexpected("the spectral partial-fraction system has no rational solution");
  // Since h is monic, X/h behaves like x_(n−1)/s at infinity, and the two mirrored halves
  // contribute π·x_(n−1) each. The same steps on 1/(x² + 1) give h = s + 1, the equation 2x₀ = 1,
  // and the value π.
  return times_pi(pool.from_rational(2 * x->back()), pool);
}

}  // namespace quorvane
