#include "solver/homotopy_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::solver {

CxVec LinearHomotopy::residual(const CxVec& x, double t) const {
  CxVec r = target_.values(x);
  const CxVec g = start_.values(x);
  for (size_t i = 0; i < r.size(); ++i) r[i] = t * r[i] + (1 - t) * (gamma_ * g[i]);
  return r;
}

CxMat LinearHomotopy::jacobian(const CxVec& x, double t) const {
  CxMat m = target_.jacobian(x);
  const CxMat g = start_.jacobian(x);
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = 0; j < m[i].size(); ++j) m[i][j] = t * m[i][j] + (1 - t) * (gamma_ * g[i][j]);
  return m;
}

CxVec LinearHomotopy::dhdt(const CxVec& x, double) const {
  CxVec r = target_.values(x);
  const CxVec g = start_.values(x);
  for (size_t i = 0; i < r.size(); ++i) r[i] = r[i] - gamma_ * g[i];
  return r;
}

double LinearHomotopy::term_scale(const CxVec& x, double t) const {
  double scale = 1;
  for (size_t i = 0; i < x.size(); ++i)
    scale = std::max(scale, t * target_.f[i].eval_abs(x) + (1 - t) * start_.f[i].eval_abs(x));
  return scale;
}

namespace {

CxVec plus(const CxVec& x, const CxVec& d, double s) {
  CxVec y = x;
  for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] + s * d[i];
  return y;
}

// Damped Newton at t1 from x1; true when the point is accepted: a Newton
// step below corrector_tol against the size of the point, or a residual down
// to the rounding of its evaluation (64 units in the last place of the size
// of the terms: far from the origin, or at an ill-conditioned root, nothing
// smaller is attainable). A tolerance on the residual alone would accept
// points far from the path where the terms are large, and let the path jump.
bool correct(const Homotopy& h, CxVec& x1, double t1, const HomotopyOpts& opts) {
  constexpr double kRounding = 64 * 0x1.0p-52;
  for (uint64_t it = 0; it < opts.max_newton_iters; ++it) {
    CxVec r = h.residual(x1, t1);
    const double rn = norm_inf(r);
    const double noise = kRounding * h.term_scale(x1, t1);
    if (rn <= noise) return true;
    CxMat j = h.jacobian(x1, t1);
    for (Cx& z : r) z = -1.0 * z;
    if (!homotopy_linear_solve(j, r)) return false;
    double lambda = 1;
    while (true) {
      CxVec y = plus(x1, r, lambda);
      const double yn = norm_inf(h.residual(y, t1));
      if (yn < rn || yn <= noise) {
        x1 = std::move(y);
        break;
      }
      lambda /= 2;
      if (lambda < 1e-12) return false;
    }
    if (lambda == 1 && norm_inf(r) < opts.corrector_tol * std::max(1.0, norm_inf(x1))) return true;
  }
  return norm_inf(h.residual(x1, t1)) <= 8 * kRounding * h.term_scale(x1, t1);
}

// The smallest step: dt_min, but near the end a fraction of what remains,
// since a path may reach its root only within a tiny distance of t = 1 (when
// the target is small against the start system there), and t itself resolves
// steps down to a few units in the last place.
double min_step(const HomotopyOpts& opts, double t) { return std::max(opts.dt_min * std::min(1.0, 1 - t), 1e-15); }

// A path that fails this far out is on its way to infinity.
bool large(const CxVec& x) { return norm_inf(x) > kFailedLargeNorm; }

}  // namespace

PathEnd track_path(const Homotopy& h, CxVec x, const HomotopyOpts& opts) {
  double t = 0, dt = opts.dt_initial;
  for (uint64_t attempts = 0;; ++attempts) {
    budget_poll();
    if (attempts > opts.max_tracker_steps) return large(x) ? PathFailure::Diverged : PathFailure::MaxTrackerSteps;
    double t1;
    CxVec x1;
    while (true) {
      t1 = std::min(t + dt, 1.0);
      CxMat j = h.jacobian(x, t);
      CxVec rhs = h.dhdt(x, t);
      for (Cx& z : rhs) z = -(t1 - t) * z;
      if (homotopy_linear_solve(j, rhs)) {
        x1 = plus(x, rhs, 1);
        break;
      }
      dt /= 2;
      if (dt < min_step(opts, t)) return large(x) ? PathFailure::Diverged : PathFailure::SingularJacobian;
    }
    if (correct(h, x1, t1, opts)) {
      x = std::move(x1);
      t = t1;
      const double grown = std::min(1.15 * dt, opts.dt_initial);
      dt = std::isnan(grown) ? 1.15 * dt : grown;
      if (norm_inf(x) > kDivergedNorm) return PathFailure::Diverged;
    } else {
      dt /= 2;
      if (dt < min_step(opts, t)) return large(x) ? PathFailure::Diverged : PathFailure::Corrector;
    }
    if (t >= 0.999999999999999) return x;
  }
}

}  // namespace quorvane::solver
