#include "solver/homotopy_scaling.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "solver/homotopy_certify.hpp"

namespace quorvane::solver {

namespace {

// Roots up to 2^±64 from the unit circle are brought to it; the bound keeps
// the exact scaled coefficients of a high-degree equation small.
constexpr long kMaxVariableShift = 64;

double log2_abs(const mpq_class& c) {
  long en = 0, ed = 0;
  const double n = mpz_get_d_2exp(&en, c.get_num_mpz_t());
  const double d = mpz_get_d_2exp(&ed, c.get_den_mpz_t());
  return std::log2(std::fabs(n)) + double(en) - std::log2(d) - double(ed);
}

int rounded_shift(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::clamp(std::lround(v), -kMaxVariableShift, kMaxVariableShift));
}

mpq_class times_power_of_two(const mpq_class& c, long k) {
  mpq_class r;
  if (k >= 0)
    mpq_mul_2exp(r.get_mpq_t(), c.get_mpq_t(), mp_bitcnt_t(k));
  else
    mpq_div_2exp(r.get_mpq_t(), c.get_mpq_t(), mp_bitcnt_t(-k));
  return r;
}

}  // namespace

SystemScaling balance_system(const std::vector<ideal::GbPoly>& f) {
  // Unknowns z = (k_0 … k_(n−1), m_0 … m_(n−1)); each term (i, e, c) asks
  // log2|c| + m_i + Σ e_j·k_j = 0. The normal equations carry a small ridge
  // so that a shift no term constrains (a single-term equation) stays 0.
  const size_t n = f.size();
  const size_t dim = 2 * n;
  RealMat a(dim, RealVec(dim, 0));
  RealVec b(dim, 0);
  for (size_t i = 0; i < n; ++i) {
    for (const auto& [e, c] : f[i].terms) {
      budget_poll();
      RealVec row(dim, 0);
      for (size_t j = 0; j < n && j < e.size(); ++j) row[j] = double(e[j]);
      row[n + i] = 1;
      const double l = log2_abs(c);
      for (size_t p = 0; p < dim; ++p) {
        if (row[p] == 0) continue;
        b[p] -= row[p] * l;
        for (size_t q = 0; q < dim; ++q) a[p][q] += row[p] * row[q];
      }
    }
  }
  for (size_t p = 0; p < dim; ++p) a[p][p] += 1e-3;
  SystemScaling s{std::vector<int>(n, 0), std::vector<int>(n, 0)};
  if (!real_linear_solve(a, b)) return s;
  for (size_t j = 0; j < n; ++j) s.variable[j] = rounded_shift(b[j]);
  // With the variable shifts rounded, each equation's own shift is the mean
  // of what its terms ask for.
  for (size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (const auto& [e, c] : f[i].terms) {
      double need = log2_abs(c);
      for (size_t j = 0; j < n && j < e.size(); ++j) need += double(e[j]) * s.variable[j];
      sum += need;
    }
    const double mean = f[i].terms.empty() ? 0 : sum / double(f[i].terms.size());
    s.equation[i] = std::isfinite(mean) ? int(std::lround(-mean)) : 0;
  }
  return s;
}

std::vector<ideal::GbPoly> scaled_system(const std::vector<ideal::GbPoly>& f, const SystemScaling& s) {
  std::vector<ideal::GbPoly> out;
  for (size_t i = 0; i < f.size(); ++i) {
    ideal::GbPoly p = ideal::GbPoly::zero(f[i].n_vars);
    for (const auto& [e, c] : f[i].terms) {
      budget_poll();
      long shift = s.equation[i];
      for (size_t j = 0; j < e.size() && j < s.variable.size(); ++j) shift += long(e[j]) * s.variable[j];
      p.terms.emplace(e, times_power_of_two(c, shift));
    }
    out.push_back(std::move(p));
  }
  return out;
}

CxVec unscaled_point(const CxVec& u, const SystemScaling& s) {
  CxVec x = u;
  for (size_t j = 0; j < x.size(); ++j) x[j] = {std::ldexp(u[j].re, s.variable[j]), std::ldexp(u[j].im, s.variable[j])};
  return x;
}

std::vector<double> scaled_coordinates(const std::vector<double>& x, const SystemScaling& s) {
  std::vector<double> u = x;
  for (size_t j = 0; j < u.size(); ++j) u[j] = std::ldexp(x[j], -s.variable[j]);
  return u;
}

}  // namespace quorvane::solver
