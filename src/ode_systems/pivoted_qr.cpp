/*
 * Reduces a and b together, one reflection per column, then solves the remaining triangle from the
 * bottom up. Both arrays are private copies and are overwritten in place. Column swaps are logged
 * in perm so that the solution can be put back in the caller's order.
 */
#include "ode_systems/pivoted_qr.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "budget/budget.hpp"

namespace quorvane {

LeastSquares pivoted_least_squares(std::vector<double> a, std::vector<double> b, size_t m, size_t n,
                                   double rel_tol) {
  auto at = [&](size_t i, size_t j) -> double& { return a[i * n + j]; };
  std::vector<size_t> perm(n);
  std::iota(perm.begin(), perm.end(), size_t(0));
  auto column_norm = [&](size_t j, size_t from) {
    double s = 0;
    for (size_t i = from; i < m; ++i) s += at(i, j) * at(i, j);
    return std::sqrt(s);
  };
  double largest = 0;
  for (size_t j = 0; j < n; ++j) largest = std::max(largest, column_norm(j, 0));
  LeastSquares out{std::vector<double>(n, 0.0), 0};
  const size_t steps = std::min(m, n);
  for (size_t k = 0; k < steps; ++k) {
    budget_poll();
    size_t best = k;
    double best_norm = -1;
    for (size_t j = k; j < n; ++j)
      if (double c = column_norm(j, k); c > best_norm) best = j, best_norm = c;
    // Written as a negated comparison so that a NaN threshold also stops the loop. The zero test
    // keeps a zero pivot out of the later division even when rel_tol is negative.
    if (!(best_norm > rel_tol * largest) || best_norm == 0) break;
    if (best != k) {
      for (size_t i = 0; i < m; ++i) std::swap(at(i, k), at(i, best));
      std::swap(perm[k], perm[best]);
    }
    // Householder reflector sending column k below the diagonal to zero.
    const double alpha = at(k, k) > 0 ? -best_norm : best_norm;
    std::vector<double> v(m - k);
    for (size_t i = k; i < m; ++i) v[i - k] = at(i, k);
    // Alpha has the opposite sign to the pivot, so magnitudes add and do not cancel: column (3, 4)
    // gives alpha -5 and v (8, 4), and becomes (-5, 0).
    v[0] -= alpha;
    double vv = 0;
    for (double e : v) vv += e * e;
    if (vv > 0) {
      for (size_t j = k; j < n; ++j) {
        double s = 0;
        for (size_t i = k; i < m; ++i) s += v[i - k] * at(i, j);
        s *= 2 / vv;
        for (size_t i = k; i < m; ++i) at(i, j) -= s * v[i - k];
      }
      double s = 0;
      for (size_t i = k; i < m; ++i) s += v[i - k] * b[i];
      s *= 2 / vv;
      for (size_t i = k; i < m; ++i) b[i] -= s * v[i - k];
    }
    out.rank = k + 1;
  }
  // Back substitution on the leading rank x rank triangle.
  std::vector<double> y(out.rank);
  for (size_t k = out.rank; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < out.rank; ++j) s -= at(k, j) * y[j];
    y[k] = s / at(k, k);
  }
  for (size_t k = 0; k < out.rank; ++k) out.x[perm[k]] = y[k];
  return out;
}

}  // namespace quorvane
