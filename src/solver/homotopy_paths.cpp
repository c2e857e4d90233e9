#include "solver/homotopy_paths.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

// Whether an endpoint at t = 1 is near a finite root: one Newton step of F
// from it is small against its size. A path running off to infinity reaches
// t = 1 at some large point where the step is of the order of the point.
// A singular Jacobian (a path ending on a multiple root) is accepted below
// 1e8 in norm.
bool near_finite_root(const CompiledSystem& f, const CxVec& x) {
  const double size = norm_inf(x);
  CxMat j = f.jacobian(x);
  CxVec r = f.values(x);
  if (!homotopy_linear_solve(j, r)) return size < 1e8;
  return norm_inf(r) <= 1e-4 * std::max(1.0, size);
}

std::optional<CxVec> track_one(const TotalDegreeHomotopy& h, const CxVec& start, const HomotopyOpts& opts) {
  PathEnd end = track_path(h, start, opts);
  auto* x = std::get_if<CxVec>(&end);
  if (!x || !all_finite(*x) || !near_finite_root(h.target, *x)) return std::nullopt;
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

// A root where F's Jacobian is well conditioned: no two paths may end there.
bool regular_root(const CompiledSystem& f, const CxVec& x) {
  const size_t n = x.size();
  const CxMat j = f.jacobian(x);
  double norm_j = 0, norm_inv = 0;
  for (const CxVec& row : j) norm_j = std::max(norm_j, norm_inf(row));
  for (size_t k = 0; k < n; ++k) {
    CxMat a = j;
    CxVec e(n);
    e[k] = {1, 0};
    if (!homotopy_linear_solve(a, e)) return false;
    norm_inv = std::max(norm_inv, norm_inf(e));
  }
  return norm_j * norm_inv < 1e6;
}

// The paths that failed, and those whose regular endpoint another path shares.
std::vector<size_t> suspicious(const std::vector<std::optional<CxVec>>& ends, const CompiledSystem& f, double tol) {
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
    if (!ends[k] || (shared[k] && regular_root(f, *ends[k]))) out.push_back(k);
  return out;
}

}  // namespace

PathEnds track_all_paths(const HomotopyPlan& plan, const CompiledSystem& target, const HomotopyOpts& opts) {
  const TotalDegreeHomotopy h{target, plan.degrees, plan.gamma};
  PathEnds out;
  for (const CxVec& start : plan.start_points) {
    budget_poll();
    out.ends.push_back(track_one(h, start, opts));
  }
  HomotopyOpts strict = opts;
  strict.max_newton_iters = std::min<uint64_t>(opts.max_newton_iters, 3);
  std::vector<size_t> suspects = suspicious(out.ends, target, opts.dedup_tol);
  for (int round = 0; round < 2 && !suspects.empty(); ++round) {
    strict.dt_initial /= 8;
    for (size_t k : suspects) {
      budget_poll();
      out.ends[k] = track_one(h, plan.start_points[k], strict);
    }
    suspects = suspicious(out.ends, target, opts.dedup_tol);
  }
  for (const auto& e : out.ends) out.failed += e ? 0 : 1;
  // Of each group of coinciding paths one may be right; the rest jumped.
  std::vector<bool> counted(out.ends.size(), false);
  for (size_t a : suspects) {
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

}  // namespace quorvane::solver
