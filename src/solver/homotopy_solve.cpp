#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "solver/homotopy_plan.hpp"
#include "solver/homotopy_paths.hpp"

namespace quorvane::solver {

namespace {

bool lex_less(const CertifiedSolution& a, const CertifiedSolution& b) {
  const auto& x = a.coordinates;
  const auto& y = b.coordinates;
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    if (x[i] < y[i]) return true;
    if (!(x[i] == y[i])) return false;  // greater, or a NaN: not less
  }
  return x.size() < y.size();
}

double distance(const RealVec& a, const RealVec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

bool nearly_real(const CxVec& x) {
  for (const Cx& z : x)
    if (!(std::fabs(z.im) < 1e-6)) return false;
  return true;
}

}  // namespace

std::expected<NumericalSolutions, HomotopyError> solve_numerical(const std::vector<ExprId>& equations,
                                                                 const std::vector<ExprId>& vars,
                                                                 const ExprPool& pool, const HomotopyOpts& opts) {
  if (opts.certify_prec_bits < kMinCertifyPrecBits || opts.certify_prec_bits > kMaxCertifyPrecBits)
    return std::unexpected(HomotopyError::precision(opts.certify_prec_bits));
  auto plan = plan_homotopy(equations, vars, pool, opts);
  if (!plan) return std::unexpected(plan.error());
  const CompiledSystem compiled = CompiledSystem::from(plan->target);
  const Certifier certifier(plan->target, compiled);
  PathEnds ends = track_all_paths(*plan, compiled, opts);
  NumericalSolutions out;
  out.paths = ends.ends.size();
  out.failed = ends.failed;
  out.jumped = ends.jumped;
  std::vector<RealVec> candidates;
  for (const auto& x : ends.ends) {
    if (!x || !nearly_real(*x)) continue;
    budget_poll();
    RealVec re;
    for (const Cx& z : *x) re.push_back(z.re);
    auto polished = certifier.newton_polish(std::move(re), opts.max_newton_iters, opts.refine_tol);
    bool finite = polished.has_value();
    for (size_t i = 0; finite && i < polished->size(); ++i) finite = std::isfinite((*polished)[i]);
    if (!finite) {
      ++out.unpolished;
      continue;
    }
    candidates.push_back(std::move(*polished));
  }
  if (out.paths > 0 && out.failed == out.paths)
    return std::unexpected(HomotopyError::tracker("no continuation path reached t = 1"));
  std::vector<RealVec> survivors;
  for (auto& c : candidates) {
    bool duplicate = false;
    for (const auto& s : survivors) duplicate = duplicate || distance(c, s) < opts.dedup_tol;
    if (!duplicate) survivors.push_back(std::move(c));
  }
  for (const auto& s : survivors) {
    budget_poll();
    out.solutions.push_back(certifier.certify(s, opts.certify_prec_bits));
  }
  std::stable_sort(out.solutions.begin(), out.solutions.end(), lex_less);
  return out;
}

}  // namespace quorvane::solver
