/*
 * Looks in floating point for members of an affine family of symmetric matrices that are positive
 * semidefinite or nearly so. SdpProblem turns coordinates into a matrix and projects a matrix back
 * to coordinates, while project_psd clips the eigenvalues found by symmetric_eigen. The solvers
 * alternate between these two projections: continuation_solve lowers an eigenvalue floor step by
 * step, and rank_candidates polishes its best results with douglas_rachford. When a solver returns
 * nothing, its caller here keeps the point it had.
 */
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
  // Four partial sums let the compiler vectorise the loop.
  double s[4] = {0, 0, 0, 0};
  const size_t m = std::min(x.a.size(), y.a.size());
  size_t i = 0;
  for (; i + 4 <= m; i += 4)
    for (size_t k = 0; k < 4; ++k) s[k] += x.a[i + k] * y.a[i + k];
  for (; i < m; ++i) s[0] += x.a[i] * y.a[i];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

namespace {

// Householder reduction of the symmetric matrix held in v to tridiagonal form
// (diagonal d, subdiagonal e), v accumulating the orthogonal transformation.
void tridiagonalize(size_t n, std::vector<double>& v, std::vector<double>& d, std::vector<double>& e) {
  auto V = [&](size_t i, size_t j) -> double& { return v[i * n + j]; };
  // d serves as the working row until the end, where it receives the diagonal.
  for (size_t j = 0; j < n; ++j) d[j] = V(n - 1, j);
  for (size_t i = n - 1; i > 0; --i) {
    double scale = 0, h = 0;
    for (size_t k = 0; k < i; ++k) scale += std::fabs(d[k]);
    // The row is already zero left of the diagonal, so no reflection is needed; h stays 0 and
    // tells the accumulation loop below to skip this step.
    if (scale == 0) {
      e[i] = d[i - 1];
      for (size_t j = 0; j < i; ++j) {
        d[j] = V(i - 1, j);
        V(i, j) = 0;
        V(j, i) = 0;
      }
    } else {
      // Dividing by the scale keeps the squares from overflowing or underflowing.
      for (size_t k = 0; k < i; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1], g = std::sqrt(h);
      // Giving g the sign opposite to f avoids cancellation in f − g. A row (3, 4) has scale 7 and
      // g = −5/7, so e[i] becomes −5, the negated length of the row.
      if (f > 0) g = -g;
      e[i] = scale * g;
      h -= f * g;
      d[i - 1] = f - g;
      for (size_t j = 0; j < i; ++j) e[j] = 0;
      // Computes the matrix times the reflection vector into e, reading only the lower triangle,
      // and saves the vector in column i for the accumulation later.
      for (size_t j = 0; j < i; ++j) {
        f = d[j];
        V(j, i) = f;
        g = e[j] + V(j, j) * f;
        for (size_t k = j + 1; k < i; ++k) {
          g += V(k, j) * d[k];
          e[k] += V(k, j) * f;
        }
        e[j] = g;
      }
      f = 0;
      for (size_t j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      // Removing this multiple of the vector from e lets the reflection from both sides be applied
      // as one symmetric rank-two update of the lower triangle.
      const double hh = f / (h + h);
      for (size_t j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (size_t j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (size_t k = j; k < i; ++k) V(k, j) -= f * e[k] + g * d[k];
        d[j] = V(i - 1, j);
        V(i, j) = 0;
      }
    }
    // Holds half the squared length of the reflection vector for now, not a diagonal entry.
    d[i] = h;
  }
  // Multiplies the stored reflections together in place, from the smallest block up. The diagonal
  // of the tridiagonal matrix is parked in the last row meanwhile, because the diagonal of v is
  // overwritten with 1.
  for (size_t i = 0; i + 1 < n; ++i) {
    V(n - 1, i) = V(i, i);
    V(i, i) = 1;
    const double h = d[i + 1];
    if (h != 0) {
      for (size_t k = 0; k <= i; ++k) d[k] = V(k, i + 1) / h;
      for (size_t j = 0; j <= i; ++j) {
        double g = 0;
        for (size_t k = 0; k <= i; ++k) g += V(k, i + 1) * V(k, j);
        for (size_t k = 0; k <= i; ++k) V(k, j) -= g * d[k];
      }
    }
    for (size_t k = 0; k <= i; ++k) V(k, i + 1) = 0;
  }
  for (size_t j = 0; j < n; ++j) {
    d[j] = V(n - 1, j);
    V(n - 1, j) = 0;
  }
  V(n - 1, n - 1) = 1;
  e[0] = 0;
}

// Implicit QL iterations on the tridiagonal matrix; false when an eigenvalue
// fails to converge within 60 iterations.
bool tridiagonal_ql(size_t n, std::vector<double>& v, std::vector<double>& d, std::vector<double>& e) {
  auto V = [&](size_t i, size_t j) -> double& { return v[i * n + j]; };
  // After the shift e[i] couples rows i and i + 1, and the final zero ends the last block.
  for (size_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0;
  double f = 0, tst1 = 0;
  const double eps = std::ldexp(1.0, -52);
  for (size_t l = 0; l < n; ++l) {
    // The running maximum makes the test for a negligible subdiagonal entry relative to the size
    // of the matrix.
    tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    // Finds the end m of the block starting at l; if m equals l, the eigenvalue has already split
    // off.
    size_t m = l;
    while (m + 1 < n && !(std::fabs(e[m]) <= eps * tst1)) ++m;
    if (m > l) {
      int iter = 0;
      do {
        if (++iter > 60) return false;
        double g = d[l];
        double p = (d[l + 1] - g) / (2 * e[l]);
        double r = std::sqrt(p * p + 1);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (size_t i = l + 2; i < n; ++i) d[i] -= h;
        // The shifts subtracted from the diagonal add up in f and are put back once the eigenvalue
        // has converged.
        f += h;
        p = d[m];
        double c = 1, c2 = 1, c3 = 1, s = 0, s2 = 0;
        const double el1 = e[l + 1];
        // Rotates neighbouring planes from m − 1 down to l, applying each rotation to the columns
        // of v so that they end as eigenvectors.
        for (size_t i = m; i-- > l;) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = std::sqrt(p * p + e[i] * e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (size_t k = 0; k < n; ++k) {
            h = V(k, i + 1);
            V(k, i + 1) = s * V(k, i) + c * h;
            V(k, i) = c * V(k, i) - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (std::fabs(e[l]) > eps * tst1);
    }
    d[l] += f;
    e[l] = 0;
  }
  return true;
}

}  // namespace

// Eigenvalues come back unsorted, with vectors[i] belonging to values[i]. For non-finite input or
// failed convergence the values stay NaN and the vectors stay the unit vectors.
SymEigen symmetric_eigen(const FMatrix& a) {
  const size_t n = a.n;
  SymEigen out;
  out.values.assign(n, std::numeric_limits<double>::quiet_NaN());
  out.vectors.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) out.vectors[i][i] = 1;
  const bool finite = std::all_of(a.a.begin(), a.a.end(), [](double x) { return std::isfinite(x); });
  if (n == 0 || !finite) return out;  // NaN eigenvalues: the callers absorb them
  budget_poll();
  std::vector<double> v = a.a, d(n), e(n);
  for (size_t i = 0; i < n; ++i)  // symmetrise: only the lower triangle is read
    for (size_t j = 0; j < i; ++j) v[i * n + j] = 0.5 * (a(i, j) + a(j, i));
  tridiagonalize(n, v, d, e);
  if (!tridiagonal_ql(n, v, d, e)) return out;
  for (size_t i = 0; i < n; ++i) {
    out.values[i] = d[i];
    // Eigenvectors are columns of v but rows of the result.
    for (size_t r = 0; r < n; ++r) out.vectors[i][r] = v[r * n + i];
  }
  return out;
}

// Raises each eigenvalue below the floor up to it and rebuilds the matrix: −2 and 0.5 with floor
// 0.1 become 0.1 and 0.5. A failed decomposition has NaN values with unit vectors, so the result
// is then floor times the identity.
FMatrix project_psd(const FMatrix& x, double floor) {
  const SymEigen e = symmetric_eigen(x);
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
  for (double v : symmetric_eigen(x).values)
    if (v < m) m = v;
  return m;
}

// Orders by absolute value, so slightly negative eigenvalues count as near-kernel too; k is cut to
// the matrix size.
std::vector<std::vector<double>> smallest_eigenvectors(const FMatrix& x, size_t k) {
  SymEigen e = symmetric_eigen(x);
  std::vector<size_t> idx(x.n);
  std::iota(idx.begin(), idx.end(), size_t(0));
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return std::fabs(e.values[a]) < std::fabs(e.values[b]); });
  std::vector<std::vector<double>> out;
  for (size_t i = 0; i < std::min(k, x.n); ++i) out.push_back(e.vectors[idx[i]]);
  return out;
}

// Factors the matrix of inner products of the directions once, so that each later projection needs
// only two triangular solves.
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
        // Written as a negation so that NaN is caught as well. Directions that are dependent up to
        // this tolerance set singular_, after which project_affine returns nothing.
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
    const double yk = y[k];
    for (size_t i = 0; i < b.size(); ++i) x.a[i] += yk * b[i];
  }
  return x;
}

// Finds the coordinates of the family member nearest to m in the Frobenius norm by solving the
// normal equations. With one direction of squared length 4 and inner product 8, the factor is 2
// and z goes from 8 to 4 to 2.
std::optional<std::vector<double>> SdpProblem::project_affine(const FMatrix& m) const {
  const size_t c = directions_.size();
  if (singular_) return std::nullopt;
  FMatrix d = m;
  for (size_t i = 0; i < d.a.size() && i < offset_.a.size(); ++i) d.a[i] -= offset_.a[i];
  std::vector<double> z(c);
  for (size_t k = 0; k < c; ++k) z[k] = frobenius_dot(directions_[k], d);
  // Forward substitution with the Cholesky factor, then backward with its transpose, both in
  // place; the loop directions matter because each step reads entries already solved.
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

// Clips the eigenvalues, returns to the family and repeats until no coordinate moves by 1e-13 or
// more.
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
  // nan_max skips NaN, so a broken iterate can look converged and leave the loop; this test
  // rejects it.
  if (!all_finite(y)) return std::nullopt;
  return y;
}

// Here x is an auxiliary matrix that need not lie in the family or the cone. Each step projects it
// to a, reflects it through a, clips the reflection to s and moves x by relaxation·(s − a). Once s
// equals a, that matrix satisfies both conditions, so the answer is the projection of x and not x
// itself.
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

// A high floor first pulls the point towards the interior of the cone, and each result starts the
// next, lower floor. A floor whose solve fails leaves y as it was.
std::vector<double> continuation_solve(const SdpProblem& problem, std::vector<double> y) {
  static constexpr double kFloors[] = {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 0.00003, 0.00001, 0.0};
  for (double floor : kFloors)
    if (auto next = alternating_projections(problem, y, 150, floor)) y = std::move(*next);
  return y;
}

// Gram–Schmidt on the matrices, giving b_k = Σ r[j][k]·q_j over j ≤ k. The inner products use b[k]
// as already reduced by earlier directions, which loses less accuracy.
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
    // A direction that nearly vanishes is left unscaled; its tiny diagonal entry makes
    // direction_coordinates give up.
    if (rho > 1e-12)
      for (double& v : b[k].a) v /= rho;
  }
  return {std::move(b), std::move(r)};
}

// Solves r·s = y from the last row up, turning coordinates over the orthonormal directions into
// coefficients of the original ones. With rows (2, 1) and (0, 4) and y = (5, 8), s is (1.5, 2).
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
  // The fixed seed makes the same problem yield the same starting points on each run.
  uint64_t state = 0x00C0FFEED15EA5E5ULL;
  auto draw = [&state] {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^−53 give a double in [0, 1).
    return double(z >> 11) * 0x1.0p-53;
  };
  std::vector<GramCandidate> out;
  // Start 0 is the offset itself, starts 1 to 4 draw coordinates from [−1, 1) and starts 5 to 8
  // from [−4, 4).
  for (int start = 0; start < 9; ++start) {
    std::vector<double> y(c, 0.0);
    if (start > 0)
      for (double& v : y) v = (start <= 4 ? 1.0 : 4.0) * (2 * draw() - 1);
    y = continuation_solve(problem, std::move(y));
    // Braced initialisers are evaluated left to right, so the eigenvalue is computed before y is
    // moved away.
    out.push_back({min_eigenvalue(problem.point(y)), std::move(y)});
  }
  auto by_eig = [](const GramCandidate& a, const GramCandidate& b) { return a.min_eig > b.min_eig; };
  std::stable_sort(out.begin(), out.end(), by_eig);
  // Only the two best are polished, since each may take 15000 steps with an eigendecomposition in
  // every one.
  for (size_t i = 0; i < std::min<size_t>(2, out.size()); ++i) {
    auto polished = douglas_rachford(problem, out[i].coords, 15000, 0.0, 1.0);
    if (!polished) continue;
    const double lambda = min_eigenvalue(problem.point(*polished));
    // A polished point replaces the old one only if its smallest eigenvalue is larger, so the
    // order may change and a second sort follows.
    if (lambda > out[i].min_eig) out[i] = {lambda, std::move(*polished)};
  }
  std::stable_sort(out.begin(), out.end(), by_eig);
  return out;
}

}  // namespace quorvane::real
