#include "solver/homotopy_paths.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

// Whether an endpoint at t = 1 is near a finite root: one Newton step of F
// from it is small against its size. A path running off to infinity reaches
// t = 1 at some large point where the step is of the order of the point
// over the degree; a path to a multiple root ends about the root of the
// tolerance away from it, with a step of that order. A singular Jacobian is
// accepted below 1e8 in norm.
bool near_finite_root(const CompiledSystem& f, const CxVec& x) {
  const double size = norm_inf(x);
  CxMat j = f.jacobian(x);
  CxVec r = f.values(x);
  if (!homotopy_linear_solve(j, r)) return size < 1e8;
  return norm_inf(r) <= 1e-2 * std::max(1.0, size);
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

bool is_regular(const CompiledSystem& f, CxVec x) { return refine_endpoint(f, x); }

double distance(const CxVec& a, const CxVec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const Cx d = a[i] - b[i];
    s += d.re * d.re + d.im * d.im;
  }
  return std::sqrt(s);
}

// The paths that failed short of diverging, and those whose regular endpoint
// another path shares.
std::vector<size_t> suspicious(const std::vector<std::optional<CxVec>>& ends, const std::vector<bool>& diverged,
                               const CompiledSystem& f, double tol) {
  std::vector<size_t> order;
  for (size_t k = 0; k < ends.size(); ++k)
    if (ends[k]) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return (*ends[a])[0].re < (*ends[b])[0].re; });
  std::vector<bool> shared(ends.size(), false);
  for (size_t i = 0; i < order.size(); ++i) {
    budget_poll();
    const CxVec& a = *ends[order[i]];
    for (size_t k = i + 1; k < order.size() && (*ends[order[k]])[0].re - a[0].re < tol; ++k)
      if (distance(a, *ends[order[k]]) < tol) shared[order[i]] = shared[order[k]] = true;
  }
  std::vector<size_t> out;
  for (size_t k = 0; k < ends.size(); ++k)
    if (ends[k] ? shared[k] && is_regular(f, *ends[k]) : !diverged[k]) out.push_back(k);
  return out;
}

}  // namespace

bool refine_endpoint(const CompiledSystem& f, CxVec& x) {
  CxVec y = x;
  for (int it = 0; it < 8; ++it) {
    CxMat j = f.jacobian(y);
    CxVec step = f.values(y);
    if (!homotopy_linear_solve(j, step)) return false;
    for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] - step[i];
    if (!all_finite(y)) return false;
    if (norm_inf(step) < 1e-13 * std::max(1.0, norm_inf(y))) {
      x = std::move(y);
      return true;
    }
  }
  return false;
}

PathEnds track_all_paths(const std::vector<PathSpec>& paths, const CompiledSystem& roots_of, const HomotopyOpts& opts) {
  PathEnds out;
  std::vector<bool> diverged;
  for (const PathSpec& path : paths) {
    budget_poll();
    bool d = false;
    out.ends.push_back(track_one(path, roots_of, opts, d));
    diverged.push_back(d);
  }
  HomotopyOpts strict = opts;
  strict.max_newton_iters = std::min<uint64_t>(opts.max_newton_iters, 3);
  std::vector<size_t> suspects = suspicious(out.ends, diverged, roots_of, opts.dedup_tol);
  for (int round = 0; round < 2 && !suspects.empty(); ++round) {
    strict.dt_initial /= 8;
    for (size_t k : suspects) {
      budget_poll();
      bool d = false;
      out.ends[k] = track_one(paths[k], roots_of, strict, d);
      diverged[k] = d;
    }
    suspects = suspicious(out.ends, diverged, roots_of, opts.dedup_tol);
  }
  for (size_t k = 0; k < out.ends.size(); ++k) {
    out.diverged += diverged[k] ? 1 : 0;
    out.failed += out.ends[k] || diverged[k] ? 0 : 1;
  }
  // Of each group of coinciding paths one may be right; the rest jumped.
  std::vector<bool> counted(out.ends.size(), false);
  for (size_t a : suspects) {
    budget_poll();
    if (counted[a] || !out.ends[a]) continue;
    counted[a] = true;
    for (size_t b : suspects)
      if (!counted[b] && out.ends[b] && distance(*out.ends[a], *out.ends[b]) < opts.dedup_tol) {
        counted[b] = true;
        ++out.jumped;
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
