#include "eval/root_sum.hpp"

#include <gmpxx.h>

#include <cmath>
#include <complex>
#include <vector>

#include "flint/poly.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

using C = std::complex<double>;

bool finite(C z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }
double magnitude(C z) { return std::hypot(z.real(), z.imag()); }

// Weierstrass (Durand–Kerner) iteration in Gauss–Seidel order on the monic,
// scaled polynomial c (c.back() = 1). None on a breakdown or when the
// corrections never fall below 1e-15 within 500 sweeps.
std::optional<std::vector<C>> weierstrass_roots(const std::vector<double>& c) {
  const size_t m = c.size() - 1;
  std::vector<C> z(m);
  C w(1.0, 0.0);
  for (size_t k = 0; k < m; ++k, w *= C(0.4, 0.9)) z[k] = w;
  for (int sweep = 0; sweep < 500; ++sweep) {
    double correction = 0.0;
    for (size_t k = 0; k < m; ++k) {
      C d(1.0, 0.0);
      for (size_t j = 0; j < m; ++j)
        if (j != k) d *= z[k] - z[j];
      double ad = magnitude(d);
      if (ad == 0.0 || !std::isfinite(ad)) return std::nullopt;
      C p(0.0, 0.0);
      for (size_t i = c.size(); i-- > 0;) p = p * z[k] + c[i];
      C delta = p / d;
      z[k] -= delta;
      if (!finite(z[k])) return std::nullopt;
      double rel = magnitude(delta) / (magnitude(z[k]) + 1.0);
      if (rel > correction) correction = rel;
    }
    if (correction < 1e-15) return z;
  }
  // Not converged: approximations that have not settled may still sit on one
  // root twice and miss another, which no residual test would notice.
  return std::nullopt;
}

// All d roots of a_0 + ... + a_d x^d, zeros first.
std::optional<std::vector<C>> all_roots(const std::vector<double>& a) {
  const size_t d = a.size() - 1;
  size_t l = 0;
  while (l < d && a[l] == 0.0) ++l;
  std::vector<C> roots(l, C(0.0, 0.0));
  const size_t m = d - l;
  if (m == 0) return roots;
  const double lead = a[d];
  if (lead == 0.0 || !std::isfinite(lead)) return std::nullopt;
  std::vector<double> b(m + 1);
  for (size_t i = 0; i <= m; ++i) {
    b[i] = a[l + i] / lead;
    if (!std::isfinite(b[i])) return std::nullopt;
  }
  double rho = std::pow(std::fabs(b[0]), 1.0 / double(m));
  if (rho == 0.0 || !std::isfinite(rho)) rho = 1.0;
  std::vector<double> c(m + 1);
  for (size_t i = 0; i <= m; ++i) {
    double s = 1.0;
    for (size_t k = 0; k < m - i; ++k) s *= rho;
    c[i] = b[i] / s;
    if (!std::isfinite(c[i])) return std::nullopt;
  }
  auto z = weierstrass_roots(c);
  if (!z) return std::nullopt;
  for (C r : *z) roots.push_back(rho * r);
  return roots;
}

bool residual_ok(const std::vector<double>& a, C r) {
  C p(0.0, 0.0);
  double bound = 0.0, ar = magnitude(r);
  for (size_t i = a.size(); i-- > 0;) {
    p = p * r + a[i];
    bound = bound * ar + std::fabs(a[i]);
  }
  return !(magnitude(p) > 1e-6 * std::max(bound, 1.0));
}

}  // namespace

std::optional<double> eval_root_sum_f64(ExprId poly, ExprId var, ExprId body, const F64Bindings& bindings,
                                        const ExprPool& pool) {
  auto up = UniPoly::from_symbolic_cleared(poly, var, pool);
  if (!up) return std::nullopt;
  const int64_t d = up->degree();
  if (d < 1 || d > 24) return std::nullopt;
  // Roots are found per squarefree factor, where every root is simple and the
  // iteration converges; a root of multiplicity k then counts k times.
  auto parts = factor_squarefree(FmpzPoly::from_coefficients(up->coefficients()));
  if (!parts) return std::nullopt;
  std::vector<std::pair<C, uint32_t>> roots;
  for (const auto& [factor_poly, multiplicity] : parts->factors) {
    std::vector<double> a;
    for (const mpz_class& c : factor_poly.coefficients()) {
      double v = c.get_d();
      if (!std::isfinite(v)) return std::nullopt;
      a.push_back(v);
    }
    auto simple = all_roots(a);
    if (!simple || int64_t(simple->size()) != factor_poly.degree()) return std::nullopt;
    for (C r : *simple) {
      if (!residual_ok(a, r)) return std::nullopt;
      roots.emplace_back(r, multiplicity);
    }
  }

  ComplexBindings env;
  for (const auto& [id, v] : bindings) env[id] = ComplexF64{v, 0.0};
  C sum(0.0, 0.0);
  double size = 0.0;
  for (const auto& [r, multiplicity] : roots) {
    env[var] = ComplexF64{r.real(), r.imag()};
    auto v = eval_complex(body, pool, env);
    if (!v || !std::isfinite(v->re) || !std::isfinite(v->im)) return std::nullopt;
    sum += double(multiplicity) * C(v->re, v->im);
    size += double(multiplicity) * (std::fabs(v->re) + std::fabs(v->im));
  }
  if (!finite(sum) || std::fabs(sum.imag()) > 1e-6 * std::max(size, 1.0)) return std::nullopt;
  return sum.real();
}

}  // namespace quorvane
