#include "solver/homotopy_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::solver {

CxVec TotalDegreeHomotopy::residual(const CxVec& x, double t) const {
  CxVec r = target.values(x);
  for (size_t i = 0; i < r.size(); ++i) {
    const Cx g = cx_pow(x[i], degrees[i]) - Cx{1, 0};
    r[i] = t * r[i] + (1 - t) * (gamma * g);
  }
  return r;
}

CxMat TotalDegreeHomotopy::jacobian(const CxVec& x, double t) const {
  CxMat m = target.jacobian(x);
  for (size_t i = 0; i < m.size(); ++i) {
    for (Cx& z : m[i]) z = t * z;
    const uint32_t d = degrees[i];
    const Cx power = d == 1 ? Cx{1, 0} : cx_pow(x[i], d - 1);
    m[i][i] = m[i][i] + (1 - t) * (gamma * (double(d) * power));
  }
  return m;
}

double TotalDegreeHomotopy::term_scale(const CxVec& x, double t) const {
  double scale = 1;
  for (size_t i = 0; i < x.size(); ++i) {
    const double start = std::pow(std::hypot(x[i].re, x[i].im), double(degrees[i])) + 1;
    scale = std::max(scale, t * target.f[i].eval_abs(x) + (1 - t) * start);
  }
  return scale;
}

CxVec TotalDegreeHomotopy::dhdt(const CxVec& x) const {
  CxVec r = target.values(x);
  for (size_t i = 0; i < r.size(); ++i) r[i] = r[i] - gamma * (cx_pow(x[i], degrees[i]) - Cx{1, 0});
  return r;
}

namespace {

CxVec plus(const CxVec& x, const CxVec& d, double s) {
  CxVec y = x;
  for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] + s * d[i];
  return y;
}

// Damped Newton at t1 from x1; true when the point is accepted. The
// tolerance is relative to the size of the terms at the point (at least 1):
// far from the origin the rounding of the evaluation alone exceeds any fixed
// absolute tolerance, and paths pass there on their way to a root.
bool correct(const TotalDegreeHomotopy& h, CxVec& x1, double t1, const HomotopyOpts& opts) {
  for (uint64_t it = 0; it < opts.max_newton_iters; ++it) {
    CxVec r = h.residual(x1, t1);
    const double rn = norm_inf(r);
    const double tol = opts.corrector_tol * h.term_scale(x1, t1);
    if (rn < tol) return true;
    CxMat j = h.jacobian(x1, t1);
    for (Cx& z : r) z = -1.0 * z;
    if (!homotopy_linear_solve(j, r)) return false;
    double lambda = 1;
    while (true) {
      CxVec y = plus(x1, r, lambda);
      const double yn = norm_inf(h.residual(y, t1));
      if (yn < rn || yn < tol) {
        x1 = std::move(y);
        break;
      }
      lambda /= 2;
      if (lambda < 1e-12) return false;
    }
  }
  return norm_inf(h.residual(x1, t1)) <= 8 * opts.corrector_tol * h.term_scale(x1, t1);
}

}  // namespace

PathEnd track_path(const TotalDegreeHomotopy& h, CxVec x, const HomotopyOpts& opts) {
  double t = 0, dt = opts.dt_initial;
  for (uint64_t attempts = 0;; ++attempts) {
    budget_poll();
    if (attempts > opts.max_tracker_steps) return PathFailure::MaxTrackerSteps;
    double t1;
    CxVec x1;
    while (true) {
      t1 = std::min(t + dt, 1.0);
      CxMat j = h.jacobian(x, t);
      CxVec rhs = h.dhdt(x);
      for (Cx& z : rhs) z = -(t1 - t) * z;
      if (homotopy_linear_solve(j, rhs)) {
        x1 = plus(x, rhs, 1);
        break;
      }
      dt /= 2;
      if (dt < opts.dt_min) return PathFailure::SingularJacobian;
    }
    if (correct(h, x1, t1, opts)) {
      x = std::move(x1);
      t = t1;
      const double grown = std::min(1.15 * dt, opts.dt_initial);
      dt = std::isnan(grown) ? 1.15 * dt : grown;
    } else {
      dt /= 2;
      if (dt < opts.dt_min) return PathFailure::Corrector;
    }
    if (t >= 0.999999999999999) return x;
  }
}

}  // namespace quorvane::solver
