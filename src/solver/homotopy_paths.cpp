#include "solver/homotopy_paths.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

// Whether an endpoint at t = 1 is near a finite root: Newton steps of F from
// it, taken while they shrink (at most 8, x moved along), end small against
// its size. A path running off to infinity reaches t = 1 at some large point
// where each step is of the order of the point over the degree; a path to a
// multiple root, or to an ill-conditioned one whose corrector tolerance was
// loose, ends some way off, and the steps close in. A singular Jacobian is
// accepted below 1e8 in norm.
bool near_finite_root(const CompiledSystem& f, CxVec& x) {
  double last = INFINITY;
  for (int it = 0; it < 8; ++it) {
    CxMat j = f.jacobian(x);
    CxVec step = f.values(x);
    if (!homotopy_linear_solve(j, step)) return norm_inf(x) < 1e8;
    const double size = norm_inf(step);
    if (size <= 1e-2 * std::max(1.0, norm_inf(x))) return true;
    if (!(size < last)) return false;
    last = size;
    CxVec y = x;
    for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] - step[i];
    if (!all_finite(y)) return false;
    x = std::move(y);
  }
  return false;
}

// The endpoint, or nothing; `diverged` says the path ran off to infinity.
std::optional<CxVec> track_one(const PathSpec& path, const CompiledSystem& roots_of, const HomotopyOpts& opts,
                               bool& diverged) {
  PathEnd end = track_path(*path.homotopy, path.start, opts);
  auto* x = std::get_if<CxVec>(&end);
  diverged = !x && std::get<PathFailure>(end) == PathFailure::Diverged;
  if (!x || !all_finite(*x) || !near_finite_root(roots_of, *x)) return std::nullopt;
  return std::move(*x);
}

double distance(const CxVec& a, const CxVec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const Cx d = a[i] - b[i];
    s += d.re * d.re + d.im * d.im;
  }
  return std::sqrt(s);
}

// Whether the refined root x is simple: from a point 1e-4 of its size away,
// one Newton step lands far closer (quadratic convergence), where at a root
// of multiplicity m it only goes 1/m of the way. refine_endpoint alone can
// be fooled there: F rounds to exactly 0 in a whole neighbourhood of a
// multiple root.
bool is_simple(const CompiledSystem& f, const CxVec& x) {
  const double r = 1e-4 * std::max(1.0, norm_inf(x));
  CxVec y = x;
  for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] + Cx{r / double(i + 1), r / double(i + 2)};
  const double away = distance(x, y);
  CxMat j = f.jacobian(y);
  CxVec step = f.values(y);
  if (!homotopy_linear_solve(j, step)) return false;
  for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] - step[i];
  return distance(x, y) < 0.1 * away;
}

// The endpoint refined by Newton when it is a simple root.
std::optional<CxVec> regular_root(const CompiledSystem& f, const std::optional<CxVec>& end) {
  if (!end) return std::nullopt;
  CxVec x = *end;
  if (!refine_endpoint(f, x) || !is_simple(f, x)) return std::nullopt;
  return x;
}

// Two refined regular endpoints this close (against their size) are one root.
bool one_root(const CxVec& a, const CxVec& b) {
  return distance(a, b) < 1e-8 * std::max(1.0, std::max(norm_inf(a), norm_inf(b)));
}

// The paths that failed short of diverging, and those whose regular root
// another path reached too. Endpoints are compared once refined: at t = 1
// two paths on one ill-conditioned root can still be far apart.
std::vector<size_t> suspicious(const std::vector<std::optional<CxVec>>& ends, const std::vector<bool>& diverged,
                               const CompiledSystem& f) {
  std::vector<std::optional<CxVec>> roots;
  std::vector<size_t> order;
  for (size_t k = 0; k < ends.size(); ++k) {
    budget_poll();
    roots.push_back(regular_root(f, ends[k]));
    if (roots.back()) order.push_back(k);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return (*roots[a])[0].re < (*roots[b])[0].re; });
  std::vector<bool> shared(ends.size(), false);
  for (size_t i = 0; i < order.size(); ++i) {
    budget_poll();
    const CxVec& a = *roots[order[i]];
    const double reach = 1e-8 * std::max(1.0, norm_inf(a)) * 4;
    for (size_t k = i + 1; k < order.size() && (*roots[order[k]])[0].re - a[0].re < reach; ++k)
      if (one_root(a, *roots[order[k]])) shared[order[i]] = shared[order[k]] = true;
  }
  std::vector<size_t> out;
  for (size_t k = 0; k < ends.size(); ++k)
    if (ends[k] ? shared[k] : !diverged[k]) out.push_back(k);
  return out;
}

}  // namespace

bool refine_endpoint(const CompiledSystem& f, CxVec& x) {
  CxVec y = x;
  double last = INFINITY;
  for (int it = 0; it < 8; ++it) {
    CxMat j = f.jacobian(y);
    CxVec step = f.values(y);
    if (!homotopy_linear_solve(j, step)) return false;
    for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] - step[i];
    if (!all_finite(y)) return false;
    const double size = norm_inf(step), scale = std::max(1.0, norm_inf(y));
    // Full precision, or a step a hundredth of the one before and small:
    // quadratic convergence down to the rounding of an ill-conditioned root,
    // where a multiple root would only have halved it.
    if (size < 1e-13 * scale || (size < 1e-2 * last && size < 1e-9 * scale)) {
      x = std::move(y);
      return true;
    }
    last = size;
  }
  return false;
}

CxVec approach_multiple_root(const CompiledSystem& f, CxVec x) {
  CxVec best = x;
  double best_residual = norm_inf(f.values(x));
  double last_step = INFINITY;
  for (int it = 0; it < 200 && best_residual > 0; ++it) {
    budget_poll();
    CxMat j = f.jacobian(x);
    CxVec step = f.values(x);
    // Each row divided by its largest entry: the Jacobian vanishes at the
    // root, and an absolute pivot test would stop Newton long before it.
    for (size_t i = 0; i < j.size(); ++i) {
      const double row = norm_inf(j[i]);
      if (!(row > 0)) return best;
      for (Cx& z : j[i]) z = (1 / row) * z;
      step[i] = (1 / row) * step[i];
    }
    if (!homotopy_linear_solve(j, step)) break;
    const double size = norm_inf(step);
    if (!(size < last_step)) break;
    last_step = size;
    for (size_t i = 0; i < x.size(); ++i) x[i] = x[i] - step[i];
    if (!all_finite(x)) break;
    const double r = norm_inf(f.values(x));
    if (r < best_residual) {
      best_residual = r;
      best = x;
    }
  }
  return best;
}

PathEnds track_all_paths(const std::vector<PathSpec>& paths, const CompiledSystem& roots_of, const HomotopyOpts& opts) {
  PathEnds out;
  std::vector<bool> diverged;
  HomotopyOpts strict = opts;
  strict.max_newton_iters = std::min<uint64_t>(opts.max_newton_iters, 3);
  for (const PathSpec& path : paths) {
    budget_poll();
    bool d = false;
    out.ends.push_back(track_one(path, roots_of, strict, d));
    diverged.push_back(d);
  }
  std::vector<size_t> suspects = suspicious(out.ends, diverged, roots_of);
  for (int round = 0; round < 2 && !suspects.empty(); ++round) {
    strict.dt_initial /= 8;
    for (size_t k : suspects) {
      budget_poll();
      bool d = false;
      out.ends[k] = track_one(paths[k], roots_of, strict, d);
      diverged[k] = d;
    }
    suspects = suspicious(out.ends, diverged, roots_of);
  }
  for (size_t k = 0; k < out.ends.size(); ++k) {
    out.diverged += diverged[k] ? 1 : 0;
    out.failed += out.ends[k] || diverged[k] ? 0 : 1;
  }
  // Of each group of coinciding paths one may be right; the rest jumped.
  std::vector<bool> counted(out.ends.size(), false);
  for (size_t a : suspects) {
    budget_poll();
    const auto ra = regular_root(roots_of, out.ends[a]);
    if (counted[a] || !ra) continue;
    counted[a] = true;
    for (size_t b : suspects) {
      if (counted[b]) continue;
      const auto rb = regular_root(roots_of, out.ends[b]);
      if (rb && one_root(*ra, *rb)) {
        counted[b] = true;
        ++out.jumped;
      }
    }
  }
  return out;
}

PathEnds track_plan(const HomotopyPlan& plan, const CompiledSystem& target, const HomotopyOpts& opts) {
  if (auto* td = std::get_if<TotalDegreeStart>(&plan.start)) {
    const CompiledSystem start = CompiledSystem::from(td->system);
    const LinearHomotopy h(target, start, plan.gamma);
    std::vector<PathSpec> paths;
    for (const CxVec& p : td->points) paths.push_back({&h, p});
    return track_all_paths(paths, target, opts);
  }
  const auto& poly = std::get<PolyhedralStart>(plan.start);
  const CompiledSystem q = CompiledSystem::from(poly.system, plan.target.size());
  std::vector<CellHomotopy> cells;
  for (const MixedCell& c : poly.cells) cells.emplace_back(poly.system, c);
  std::vector<PathSpec> first;
  for (size_t k = 0; k < cells.size(); ++k)
    for (const CxVec& p : poly.cells[k].start_points) first.push_back({&cells[k], p});
  const PathEnds roots_of_q = track_all_paths(first, q, opts);
  const LinearHomotopy h(target, q, plan.gamma);
  std::vector<PathSpec> second;
  for (const auto& e : roots_of_q.ends)
    if (e) second.push_back({&h, *e});
  PathEnds out = track_all_paths(second, target, opts);
  // A root of Q that was not found is a path to F that never started.
  const uint64_t missing = roots_of_q.ends.size() - second.size();
  out.ends.resize(roots_of_q.ends.size());
  out.failed += missing - roots_of_q.diverged;
  out.diverged += roots_of_q.diverged;
  return out;
}

}  // namespace quorvane::solver
