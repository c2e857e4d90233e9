/*
 * Fits a linear combination of the basis derivatives to the target values. least_squares_gate
 * collects one row of derivative values per usable abscissa, has solve_normal_equations find the
 * coefficients, and tests the fit before snapping them. assemble_fitted_combination then pairs
 * these coefficients by index with the basis itself, not its derivatives, so both must keep the
 * same order.
 */
#include "integrate/gate/least_squares.hpp"

#include <cmath>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Finds the smallest denominator q whose nearest fraction lies within (|c| + 1)·1e-9 of c. For c =
// 0.3333333334, q = 1 offers 0 and q = 2 offers 0.5, both too far; q = 3 offers 1/3, off by about
// 7e-11, and is taken.
double snap(double c, const FitOptions& options) {
  double candidate = c;
  if (std::fabs(c) < 1e-9) {
    candidate = 0;
  } else {
    const double e = (std::fabs(c) + 1) * 1e-9;
    const uint64_t top = std::min(std::max<uint64_t>(options.max_denominator, 1), kMaxSnapDenominator);
    for (uint64_t q = 1; q <= top; ++q) {
      if ((q & 1023) == 0) budget_poll();
      const double t = std::round(c * double(q)) / double(q);
      if (std::fabs(t - c) < e) {
        candidate = t;
        break;
      }
    }
  }
  // The caller's own tolerance has the last word: with snap_tol = 0 no candidate passes and c is
  // returned as it came.
  return std::fabs(candidate - c) < (std::fabs(c) + 1) * options.snap_tol ? candidate : c;
}

}  // namespace

// Builds AᵀA and Aᵀy and solves them by Gauss-Jordan elimination. Rows (1, 0), (1, 1), (1, 2) with
// targets 1, 3, 5 give m = {{3, 3}, {3, 5}} and v = {9, 13}, hence c = {1, 2}.
std::optional<std::vector<double>> solve_normal_equations(const std::vector<std::vector<double>>& rows,
                                                          const std::vector<double>& targets, size_t n) {
  if (n == 0) return std::nullopt;
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  std::vector<double> v(n, 0.0);
  const size_t count = std::min(rows.size(), targets.size());
  for (size_t k = 0; k < count; ++k) {
    budget_poll();
    if (rows[k].size() != n) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
      v[i] += targets[k] * rows[k][i];
      for (size_t j = 0; j < n; ++j) m[i][j] += rows[k][i] * rows[k][j];
    }
  }
  for (size_t k = 0; k < n; ++k) {
    budget_poll();
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
    // Reached with a tiny pivot when basis derivatives are linearly dependent on the samples. The
    // negated comparison also refuses a NaN pivot, which a plain < would let through.
    if (!(std::fabs(m[p][k]) >= 1e-12)) return std::nullopt;
    std::swap(m[k], m[p]);
    std::swap(v[k], v[p]);
    const std::vector<double> pivot_row = m[k];
    // Column k is cleared above the pivot as well as below it, so the matrix ends diagonal and
    // each coefficient is a single division, without back substitution.
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = m[i][k] / pivot_row[k];
      if (f == 0) continue;
      for (size_t j = k; j < n; ++j) m[i][j] -= f * pivot_row[j];
      v[i] -= f * v[k];
    }
  }
  std::vector<double> c(n);
  for (size_t i = 0; i < n; ++i) {
    c[i] = v[i] / m[i][i];
    if (!std::isfinite(c[i])) return std::nullopt;
  }
  return c;
}

std::optional<std::vector<double>> least_squares_gate(const std::vector<ExprId>& basis, ExprId x,
                                                      const std::vector<double>& abscissae,
                                                      const F64Evaluator& target, const FitOptions& options,
                                                      ExprPool& pool) {
  std::vector<ExprId> derivatives;
  for (ExprId b : basis) {
    auto d = diff(b, x, pool);
    if (!d) return std::nullopt;
    derivatives.push_back(simplify(d->value, pool).value);
  }
  if (basis.empty() || abscissae.empty()) return std::nullopt;
  std::vector<std::vector<double>> rows;
  std::vector<double> ys;
  for (double t : abscissae) {
    budget_poll();
    auto y = target(t);
    // An abscissa without a finite target is dropped, as is one where a derivative fails below;
    // rows and ys grow together and stay aligned.
    if (!y || !std::isfinite(*y)) continue;
    std::vector<double> row;
    for (ExprId g : derivatives) {
      auto v = eval_f64_with_registry(g, x, pool, t);
      if (!v || !std::isfinite(*v)) break;
      row.push_back(*v);
    }
    if (row.size() != derivatives.size()) continue;
    rows.push_back(std::move(row));
    ys.push_back(*y);
  }
  const size_t n = basis.size();
  // At least n + 1 samples are needed: with only n, the fit could pass through all of them and its
  // residual would prove nothing.
  if (rows.size() <= n) return std::nullopt;
  auto c = solve_normal_equations(rows, ys, n);
  if (!c) return std::nullopt;
  double worst = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    double dot = 0;
    for (size_t j = 0; j < n; ++j) dot += rows[k][j] * (*c)[j];
    // Absolute for small targets and relative for large ones: a miss of 1e-6 at y = 99 counts as
    // 1e-8. The worst sample decides, not the average.
    const double r = std::fabs(dot - ys[k]) / (std::fabs(ys[k]) + 1);
    if (r > worst) worst = r;
  }
  if (!std::isfinite(worst) || worst > options.residual_tol) return std::nullopt;
  for (double& ci : *c) ci = snap(ci, options);
  return c;
}

std::optional<ExprId> assemble_fitted_combination(const std::vector<ExprId>& basis, const std::vector<double>& c,
                                                  const FitOptions& options, const ConstantMaker& make,
                                                  ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t j = 0; j < std::min(basis.size(), c.size()); ++j) {
    // Coefficients snapped to 0 fall out here under any positive threshold; when none is left
    // there is no combination to return.
    if (options.drop_threshold > std::fabs(c[j])) continue;
    terms.push_back(pool.mul({make(pool, c[j]), basis[j]}));
  }
  if (terms.empty()) return std::nullopt;
  return simplify(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool).value;
}

}  // namespace quorvane
