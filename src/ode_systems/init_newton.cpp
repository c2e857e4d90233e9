/*
 * Solves the equations numerically by damped Gauss–Newton steps. The Jacobian is differentiated
 * symbolically once; each iteration evaluates it, solves a least-squares problem for the step and
 * halves that step until the residual norm drops. Leaving the loop is not yet success: the last
 * point must still pass a residual tolerance and a rank test before it is returned as
 * floating-point expressions.
 */
#include "ode_systems/init_routes.hpp"

#include <fmt/format.h>

#include <cmath>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/evaluate.hpp"
#include "ode_systems/pivoted_qr.hpp"

namespace quorvane::dae_init {

namespace {

constexpr int kMaxNewtonIterations = 100;
constexpr int kMaxHalvings = 40;

// The residuals at x, or absent where an equation has no finite value.
std::optional<std::vector<double>> residuals(const std::vector<ExprId>& eqs, const std::vector<ExprId>& free,
                                             const std::vector<double>& x, const ExprPool& pool) {
  F64Bindings b;
  for (size_t j = 0; j < free.size(); ++j) b[free[j]] = x[j];
  std::vector<double> r;
  for (ExprId e : eqs) {
    auto v = evaluate_f64(e, pool, b);
    if (!v) return std::nullopt;
    r.push_back(*v);
  }
  return r;
}

double norm2(const std::vector<double>& v) {
  double s = 0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

double norm_inf(const std::vector<double>& v) {
  double s = 0;
  for (double e : v) s = std::max(s, std::abs(e));
  return s;
}

}  // namespace

std::expected<Values, DaeInitError> solve_by_newton(const Problem& p, ExprPool& pool) {
  const size_t m = p.equations.size(), n = p.free.size();
  // Stored row by row: the derivative of equation i by unknown j sits at index i * n + j.
  std::vector<ExprId> jac;
  for (ExprId e : p.equations)
    for (ExprId v : p.free) {
      budget_poll();
      auto d = diff(e, v, pool);
      if (!d) return fail(Kind::NoConvergence, {"differentiation error: " + d.error().message()});
      jac.push_back(d->value);
    }
  std::vector<double> x(n, 0.0);
  for (size_t j = 0; j < n; ++j)
    if (auto g = p.guesses.find(p.free[j]); g != p.guesses.end()) x[j] = g->second;
  auto jacobian_at = [&](const std::vector<double>& at) -> std::optional<std::vector<double>> {
    return residuals(jac, p.free, at, pool);
  };
  auto r = residuals(p.equations, p.free, x, pool);
  if (!r) return fail(Kind::NoConvergence, {"the equations have no finite value at the start values"});
  for (int it = 0; it < kMaxNewtonIterations; ++it) {
    budget_poll();
    const double scale = 1 + norm_inf(x);
    // Start values that already solve the equations leave here without a step.
    if (norm_inf(*r) <= 1e-15 * scale) break;
    auto j = jacobian_at(x);
    if (!j) return fail(Kind::NoConvergence, {"the Jacobian has no finite value at an iterate"});
    std::vector<double> minus_r(r->size());
    for (size_t i = 0; i < m; ++i) minus_r[i] = -(*r)[i];
    const LeastSquares step = pivoted_least_squares(*j, minus_r, m, n, 1e-13);
    bool accepted = false;
    double lambda = 1;
    // Tries the full step, then 1/2, 1/4 and so on. A trial point where an equation has no finite
    // value is treated like one that does not improve.
    for (int h = 0; h < kMaxHalvings && !accepted; ++h, lambda /= 2) {
      std::vector<double> trial(n);
      for (size_t k = 0; k < n; ++k) trial[k] = x[k] + lambda * step.x[k];
      auto tr = residuals(p.equations, p.free, trial, pool);
      if (tr && norm2(*tr) < norm2(*r)) {
        x = std::move(trial);
        r = std::move(tr);
        accepted = true;
      }
    }
    // The loop header halves lambda once more after an acceptance, so an accepted full step is
    // measured here with 0.5. Stopping here can still end in success, since the tests below
    // decide.
    if (!accepted || lambda * norm_inf(step.x) <= 1e-16 * scale) break;
  }
  // Much looser than the loop's own target: with a largest value of 9 the limit is 1e-8.
  const double tol = kResidualTol * (1 + norm_inf(x));
  if (!std::isfinite(norm_inf(x)))
    return fail(Kind::NoConvergence, {"the iterates left the finite numbers"});
  if (norm_inf(*r) > tol)
    return fail(Kind::NoConvergence, {fmt::format("the residual stays at {:.3g} (the fixed values may be inconsistent)",
                                                  norm_inf(*r))});
  auto j = jacobian_at(x);
  if (!j) return fail(Kind::NoConvergence, {"the Jacobian has no finite value at the solution"});
  // Only the rank is wanted, so the right-hand side is zero. With fewer equations than unknowns
  // the rank cannot reach n.
  const size_t rank = pivoted_least_squares(*j, std::vector<double>(m, 0.0), m, n, 1e-10).rank;
  if (rank < n)
    return fail(Kind::Underdetermined, {fmt::format("the equations determine only {} of the {} unknowns {} near the "
                                                    "solution", rank, n, names_of(pool, p.free))});
  Values out;
  // 53 bits is the significand width of a double.
  for (double v : x) out.push_back(pool.float_(53, v));
  return out;
}

}  // namespace quorvane::dae_init
