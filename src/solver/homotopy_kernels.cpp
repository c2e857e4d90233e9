/*
 * Evaluates polynomial systems and their Jacobians in double-precision complex arithmetic and
 * solves the dense linear systems that go with them. Exact polynomials become term lists, which
 * are differentiated symbolically and flattened into coefficient and exponent arrays when a system
 * is built, so evaluation only walks those arrays. partial_derivative stays apart from that path
 * and keeps exact coefficients.
 */
#include "solver/homotopy_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane::solver {

double norm_inf(const CxVec& v) {
  double m = 0;
  for (const Cx& z : v) {
    const double a = std::hypot(z.re, z.im);
    if (a > m) m = a;  // a NaN compares false and is skipped
  }
  return m;
}

// norm_inf returns 0 for a vector whose parts are all NaN, so a small norm does not show that the
// entries are finite.
bool all_finite(const CxVec& v) {
  for (const Cx& z : v)
    if (!std::isfinite(z.re) || !std::isfinite(z.im)) return false;
  return true;
}

// Binary powering: for e = 13 (binary 1101) the factors x, x^4 and x^8 are multiplied. e = 0 gives
// 1, also at x = 0.
Cx cx_pow(Cx x, uint32_t e) {
  Cx result{1, 0};
  bool first = true;
  while (e) {
    if (e & 1u) {
      result = first ? x : result * x;
      first = false;
    }
    e >>= 1;
    if (e) x = x * x;
  }
  return result;
}

double coefficient_to_double(const mpq_class& c) {
  // Each part is truncated to a double before the division, so the quotient can be off in its last
  // bits.
  return mpz_get_d(c.get_num_mpz_t()) / mpz_get_d(c.get_den_mpz_t());
}

CxTerms terms_of(const ideal::GbPoly& p) {
  CxTerms t;
  for (const auto& [e, q] : p.terms) t.push_back({e, {coefficient_to_double(q), 0}});
  return t;
}

// 3·x²·y by x gives 6·x·y. Terms free of x_j drop out; distinct exponents stay distinct, so
// nothing needs merging.
CxTerms derivative_terms(const CxTerms& p, size_t j) {
  CxTerms d;
  for (const auto& t : p) {
    if (t.exps[j] == 0) continue;
    CxTerm u = t;
    u.coef = double(u.exps[j]) * u.coef;
    u.exps[j] -= 1;
    d.push_back(std::move(u));
  }
  return d;
}

CompiledPoly CompiledPoly::from(const CxTerms& terms, size_t n_vars) {
  CompiledPoly c;
  c.n_vars = n_vars;
  for (const auto& t : terms) {
    c.coef.push_back(t.coef);
    // Term t owns the n_vars entries from t·n_vars on, so every term must bring exactly n_vars
    // exponents.
    c.exps.insert(c.exps.end(), t.exps.begin(), t.exps.end());
  }
  return c;
}

Cx CompiledPoly::eval(const CxVec& x) const {
  Cx sum{0, 0};
  for (size_t t = 0; t < coef.size(); ++t) {
    const uint32_t* e = &exps[t * n_vars];
    Cx term = coef[t];
    for (size_t j = 0; j < n_vars; ++j)
      if (e[j]) term = term * cx_pow(x[j], e[j]);
    sum = sum + term;
  }
  return sum;
}

// Size of the terms before cancellation: x² − 1 at x = 1 evaluates to 0, but gives 2 here.
double CompiledPoly::eval_abs(const CxVec& x) const {
  double sum = 0;
  for (size_t t = 0; t < coef.size(); ++t) {
    const uint32_t* e = &exps[t * n_vars];
    double term = std::hypot(coef[t].re, coef[t].im);
    for (size_t j = 0; j < n_vars; ++j)
      if (e[j]) term *= std::pow(std::hypot(x[j].re, x[j].im), double(e[j]));
    sum += term;
  }
  return sum;
}

ideal::GbPoly partial_derivative(const ideal::GbPoly& p, size_t j) {
  ideal::GbPoly d = ideal::GbPoly::zero(p.n_vars);
  for (const auto& [e, c] : p.terms) {
    if (e[j] == 0) continue;
    ideal::Exponents f = e;
    f[j] -= 1;
    d = ideal::GbPoly::add(d, ideal::GbPoly::from_term(std::move(f), c * e[j]));
  }
  return d;
}

CompiledSystem CompiledSystem::from(const std::vector<CxTerms>& polys, size_t n_vars) {
  CompiledSystem s;
  for (const auto& p : polys) {
    s.f.push_back(CompiledPoly::from(p, n_vars));
    std::vector<CompiledPoly> row;
    for (size_t j = 0; j < n_vars; ++j) row.push_back(CompiledPoly::from(derivative_terms(p, j), n_vars));
    s.df.push_back(std::move(row));
  }
  return s;
}

CompiledSystem CompiledSystem::from(const std::vector<ideal::GbPoly>& polys) {
  std::vector<CxTerms> terms;
  for (const auto& p : polys) terms.push_back(terms_of(p));
  return from(terms, polys.empty() ? 0 : polys[0].n_vars);
}

// The floor of 1 keeps a tolerance multiplied by this scale from shrinking near the origin.
double CompiledSystem::term_scale(const CxVec& x) const {
  double scale = 1;
  for (const auto& p : f) scale = std::max(scale, p.eval_abs(x));
  return scale;
}

CxVec CompiledSystem::values(const CxVec& x) const {
  CxVec v;
  v.reserve(f.size());
  for (const auto& p : f) v.push_back(p.eval(x));
  return v;
}

CxMat CompiledSystem::jacobian(const CxVec& x) const {
  CxMat m(df.size());
  for (size_t i = 0; i < df.size(); ++i) {
    m[i].reserve(df[i].size());
    for (const auto& p : df[i]) m[i].push_back(p.eval(x));
  }
  return m;
}

// Gauss-Jordan with partial pivoting: on success b holds the solution; a is overwritten either
// way, and a failure leaves both partly reduced.
bool homotopy_linear_solve(CxMat& a, CxVec& b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    double best = -1;
    size_t r = n;
    for (size_t i = k; i < n; ++i) {
      const double m = std::hypot(a[i][k].re, a[i][k].im);
      if (m > best) {
        best = m;
        r = i;
      }
    }
    // r stays n when the column holds only NaN, since no comparison with best succeeds.
    if (r == n || best < 1e-18) return false;
    std::swap(a[k], a[r]);
    std::swap(b[k], b[r]);
    const Cx p = a[k][k];
    const double p2 = p.re * p.re + p.im * p.im;
    // Stricter than the test above: a pivot of size 1e-16 passes there, but its square 1e-32 fails
    // here.
    if (p2 < 1e-30) return false;
    const Cx inv{p.re / p2, -p.im / p2};
    for (size_t j = k; j < n; ++j) a[k][j] = a[k][j] * inv;
    b[k] = b[k] * inv;
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      // Copied because the loop below overwrites a[i][k] in its first pass.
      const Cx f = a[i][k];
      if (std::fabs(f.re) < 1e-30 && std::fabs(f.im) < 1e-30) continue;
      for (size_t j = k; j < n; ++j) a[i][j] = a[i][j] - f * a[k][j];
      b[i] = b[i] - f * b[k];
    }
  }
  return true;
}

}  // namespace quorvane::solver
