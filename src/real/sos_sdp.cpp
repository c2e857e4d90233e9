#include "real/sos_sdp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "budget/budget.hpp"

namespace quorvane::real {

namespace {

// Maximum that ignores NaN, folded from 0.
double nan_max(double acc, double v) { return v > acc ? v : acc; }

bool all_finite(const std::vector<double>& y) {
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

double frobenius_dot(const FMatrix& x, const FMatrix& y) {
  double s = 0;
  const size_t m = std::min(x.a.size(), y.a.size());
  for (size_t i = 0; i < m; ++i) s += x.a[i] * y.a[i];
  return s;
}

SymEigen jacobi_eigen(const FMatrix& a) {
  const size_t n = a.n;
  FMatrix w = a;
  FMatrix v(n);
  for (size_t i = 0; i < n; ++i) v(i, i) = 1;
  for (int sweep = 0; sweep < 60; ++sweep) {
    budget_poll();
    double off = 0, diag = 0;
    for (size_t i = 0; i < n; ++i) {
      diag += w(i, i) * w(i, i);
      for (size_t j = i + 1; j < n; ++j) off += w(i, j) * w(i, j);
    }
    // Also stop at the rounding level of the entries: further sweeps there
    // only stir rounding errors.
    if (off <= 1e-24 || off <= 1e-30 * diag) break;
    for (size_t p = 0; p < n; ++p)
      for (size_t q = p + 1; q < n; ++q) {
        const double apq = w(p, q);
        if (std::fabs(apq) < 1e-18) continue;
        const double theta = (w(q, q) - w(p, p)) / (2 * apq);
        const double sign = std::isnan(theta) ? theta : std::signbit(theta) ? -1.0 : 1.0;
        const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (size_t r = 0; r < n; ++r) {
          const double wp = w(r, p), wq = w(r, q);
          w(r, p) = c * wp - s * wq;
          w(r, q) = s * wp + c * wq;
        }
        for (size_t r = 0; r < n; ++r) {
          const double wp = w(p, r), wq = w(q, r);
          w(p, r) = c * wp - s * wq;
          w(q, r) = s * wp + c * wq;
        }
        for (size_t r = 0; r < n; ++r) {
          const double vp = v(r, p), vq = v(r, q);
          v(r, p) = c * vp - s * vq;
          v(r, q) = s * vp + c * vq;
        }
      }
  }
  SymEigen e;
  e.values.resize(n);
  e.vectors.assign(n, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    e.values[i] = w(i, i);
    for (size_t r = 0; r < n; ++r) e.vectors[i][r] = v(r, i);
  }
  return e;
}

FMatrix project_psd(const FMatrix& x, double floor) {
  const SymEigen e = jacobi_eigen(x);
  const size_t n = x.n;
  FMatrix p(n);
  for (size_t i = 0; i < n; ++i) {
    const double lambda = e.values[i];
    const double mu = std::isnan(lambda) ? floor : std::max(lambda, floor);
    if (mu == 0) continue;
    const std::vector<double>& u = e.vectors[i];
    for (size_t j = 0; j < n; ++j) {
      const double uj = u[j] * mu;
      if (uj == 0) continue;
      double* row = &p.a[j * n];
      for (size_t k = 0; k < n; ++k) row[k] += uj * u[k];
    }
  }
  return p;
}

double min_eigenvalue(const FMatrix& x) {
  double m = std::numeric_limits<double>::infinity();
  for (double v : jacobi_eigen(x).values)
    if (v < m) m = v;
  return m;
}

std::vector<std::vector<double>> smallest_eigenvectors(const FMatrix& x, size_t k) {
  SymEigen e = jacobi_eigen(x);
  std::vector<size_t> idx(x.n);
  std::iota(idx.begin(), idx.end(), size_t(0));
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return std::fabs(e.values[a]) < std::fabs(e.values[b]); });
  std::vector<std::vector<double>> out;
  for (size_t i = 0; i < std::min(k, x.n); ++i) out.push_back(e.vectors[idx[i]]);
  return out;
}

SdpProblem::SdpProblem(FMatrix offset, std::vector<FMatrix> directions)
    : offset_(std::move(offset)), directions_(std::move(directions)) {
  const size_t c = directions_.size();
  std::vector<std::vector<double>> g(c, std::vector<double>(c));
  for (size_t k = 0; k < c; ++k) {
    budget_poll();
    for (size_t l = k; l < c; ++l) g[k][l] = g[l][k] = frobenius_dot(directions_[k], directions_[l]);
  }
  chol_.assign(c, std::vector<double>(c, 0.0));
  for (size_t i = 0; i < c && !singular_; ++i) {
    budget_poll();
    for (size_t j = 0; j <= i; ++j) {
      double s = g[i][j];
      for (size_t m = 0; m < j; ++m) s -= chol_[i][m] * chol_[j][m];
      if (j == i) {
        if (!(s > 1e-12)) {
          singular_ = true;
          break;
        }
        chol_[i][i] = std::sqrt(s);
      } else {
        chol_[i][j] = s / chol_[j][j];
      }
    }
  }
}

FMatrix SdpProblem::point(const std::vector<double>& y) const {
  FMatrix x = offset_;
  const size_t m = std::min(y.size(), directions_.size());
  for (size_t k = 0; k < m; ++k) {
    if (y[k] == 0) continue;
    const std::vector<double>& b = directions_[k].a;
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i] != 0) x.a[i] += y[k] * b[i];
  }
  return x;
}

std::optional<std::vector<double>> SdpProblem::project_affine(const FMatrix& m) const {
  const size_t c = directions_.size();
  if (singular_) return std::nullopt;
  FMatrix d = m;
  for (size_t i = 0; i < d.a.size() && i < offset_.a.size(); ++i) d.a[i] -= offset_.a[i];
  std::vector<double> z(c);
  for (size_t k = 0; k < c; ++k) z[k] = frobenius_dot(directions_[k], d);
  for (size_t i = 0; i < c; ++i) {
    double s = z[i];
    for (size_t j = 0; j < i; ++j) s -= chol_[i][j] * z[j];
    z[i] = s / chol_[i][i];
  }
  for (size_t i = c; i-- > 0;) {
    double s = z[i];
    for (size_t j = i + 1; j < c; ++j) s -= chol_[j][i] * z[j];
    z[i] = s / chol_[i][i];
  }
  return z;
}

std::optional<std::vector<double>> alternating_projections(const SdpProblem& problem, std::vector<double> y,
                                                           size_t iterations, double floor) {
  FMatrix x = problem.point(y);
  for (size_t it = 0; it < iterations; ++it) {
    budget_poll();
    auto next = problem.project_affine(project_psd(x, floor));
    if (!next) return std::nullopt;
    double delta = 0;
    for (size_t k = 0; k < std::min(y.size(), next->size()); ++k) delta = nan_max(delta, std::fabs((*next)[k] - y[k]));
    y = std::move(*next);
    x = problem.point(y);
    if (delta < 1e-13) break;
  }
  if (!all_finite(y)) return std::nullopt;
  return y;
}

std::optional<std::vector<double>> douglas_rachford(const SdpProblem& problem, const std::vector<double>& start,
                                                    size_t iterations, double floor, double relaxation) {
  FMatrix x = problem.point(start);
  for (size_t it = 0; it < iterations; ++it) {
    budget_poll();
    auto y = problem.project_affine(x);
    if (!y) return std::nullopt;
    const FMatrix a = problem.point(*y);
    FMatrix reflected = a;
    for (size_t i = 0; i < reflected.a.size(); ++i) reflected.a[i] = 2 * a.a[i] - x.a[i];
    const FMatrix s = project_psd(reflected, floor);
    double delta = 0;
    for (size_t i = 0; i < x.a.size(); ++i) {
      const double nx = x.a[i] + relaxation * (s.a[i] - a.a[i]);
      delta = nan_max(delta, std::fabs(nx - x.a[i]));
      x.a[i] = nx;
    }
    if (delta < 1e-13) break;
  }
  auto y = problem.project_affine(x);
  if (!y || !all_finite(*y)) return std::nullopt;
  return y;
}

std::vector<double> continuation_solve(const SdpProblem& problem, std::vector<double> y) {
  static constexpr double kFloors[] = {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 0.00003, 0.00001, 0.0};
  for (double floor : kFloors)
    if (auto next = alternating_projections(problem, y, 150, floor)) y = std::move(*next);
  return y;
}

std::pair<std::vector<FMatrix>, std::vector<std::vector<double>>> orthonormalize_directions(
    std::vector<FMatrix> b) {
  const size_t c = b.size();
  std::vector<std::vector<double>> r(c, std::vector<double>(c, 0.0));
  for (size_t k = 0; k < c; ++k) {
    budget_poll();
    for (size_t j = 0; j < k; ++j) {
      r[j][k] = frobenius_dot(b[j], b[k]);
      if (r[j][k] == 0) continue;
      for (size_t i = 0; i < b[k].a.size(); ++i) b[k].a[i] -= r[j][k] * b[j].a[i];
    }
    const double rho = std::sqrt(frobenius_dot(b[k], b[k]));
    r[k][k] = rho;
    if (rho > 1e-12)
      for (double& v : b[k].a) v /= rho;
  }
  return {std::move(b), std::move(r)};
}

std::optional<std::vector<double>> direction_coordinates(const std::vector<std::vector<double>>& r,
                                                         const std::vector<double>& y) {
  const size_t c = std::min(r.size(), y.size());
  std::vector<double> s(c, 0.0);
  for (size_t k = c; k-- > 0;) {
    if (std::fabs(r[k][k]) < 1e-12) return std::nullopt;
    double v = y[k];
    for (size_t j = k + 1; j < c; ++j) v -= r[k][j] * s[j];
    s[k] = v / r[k][k];
  }
  return s;
}

std::vector<GramCandidate> rank_candidates(const SdpProblem& problem) {
  const size_t c = problem.dims();
  uint64_t state = 0x00C0FFEED15EA5E5ULL;
  auto draw = [&state] {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
  };
  std::vector<GramCandidate> out;
  for (int start = 0; start < 9; ++start) {
    std::vector<double> y(c, 0.0);
    if (start > 0)
      for (double& v : y) v = (start <= 4 ? 1.0 : 4.0) * (2 * draw() - 1);
    y = continuation_solve(problem, std::move(y));
    out.push_back({min_eigenvalue(problem.point(y)), std::move(y)});
  }
  auto by_eig = [](const GramCandidate& a, const GramCandidate& b) { return a.min_eig > b.min_eig; };
  std::stable_sort(out.begin(), out.end(), by_eig);
  for (size_t i = 0; i < std::min<size_t>(2, out.size()); ++i) {
    auto polished = douglas_rachford(problem, out[i].coords, 15000, 0.0, 1.0);
    if (!polished) continue;
    const double lambda = min_eigenvalue(problem.point(*polished));
    if (lambda > out[i].min_eig) out[i] = {lambda, std::move(*polished)};
  }
  std::stable_sort(out.begin(), out.end(), by_eig);
  return out;
}

}  // namespace quorvane::real
