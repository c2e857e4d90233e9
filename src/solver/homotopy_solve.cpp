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

std::vector<ideal::GbPoly> normalized(const std::vector<ideal::GbPoly>& polys) {
  std::vector<ideal::GbPoly> out;
  for (const auto& p : polys) {
    mpq_class largest = 0;
    for (const auto& [e, c] : p.terms) largest = std::max<mpq_class>(largest, abs(c));
    out.push_back(largest == 0 ? p : ideal::GbPoly::scale(p, 1 / largest));
  }
  return out;
}

double max_abs_residual(const CompiledSystem& f, const RealVec& y) {
  CxVec x;
  for (double v : y) x.push_back({v, 0});
  double m = 0;
  for (const Cx& z : f.values(x)) m = std::max(m, std::fabs(z.re));
  return m;
}

double real_norm(const RealVec& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

double largest_imaginary(const CxVec& x) {
  double m = 0;
  for (const Cx& z : x) m = std::isnan(z.im) ? INFINITY : std::max(m, std::fabs(z.im));
  return m;
}

}  // namespace

std::expected<NumericalSolutions, HomotopyError> solve_numerical(const std::vector<ExprId>& equations,
                                                                 const std::vector<ExprId>& vars,
                                                                 const ExprPool& pool, const HomotopyOpts& opts) {
  if (opts.certify_prec_bits < kMinCertifyPrecBits || opts.certify_prec_bits > kMaxCertifyPrecBits)
    return std::unexpected(HomotopyError::precision(opts.certify_prec_bits));
  auto plan = plan_homotopy(equations, vars, pool, opts);
  if (!plan) return std::unexpected(plan.error());
  // Each equation divided by its largest coefficient: the tolerances measure
  // against the size of the terms, floored at 1, so an equation with tiny
  // coefficients would otherwise count as solved everywhere.
  const std::vector<ideal::GbPoly> scaled = normalized(plan->target);
  const CompiledSystem compiled = CompiledSystem::from(scaled);
  const Certifier certifier(scaled, compiled);
  const CompiledSystem original = CompiledSystem::from(plan->target);
  PathEnds ends = track_plan(*plan, compiled, opts);
  NumericalSolutions out;
  out.paths = ends.ends.size();
  out.failed = ends.failed;
  out.diverged = ends.diverged;
  out.jumped = ends.jumped;
  std::vector<RealVec> candidates;
  std::vector<bool> approximate;  // from an endpoint near a multiple root
  for (auto& x : ends.ends) {
    if (!x) continue;
    budget_poll();
    // A path to a multiple root ends only roughly there (to about the root of
    // the tolerance), so its imaginary parts are judged against its size.
    const bool regular = refine_endpoint(compiled, *x);
    out.singular += regular ? 0 : 1;
    const double im_tol = regular ? 1e-6 : 1e-3 * std::max(1.0, norm_inf(*x));
    if (!(largest_imaginary(*x) < im_tol)) continue;
    RealVec re;
    for (const Cx& z : *x) re.push_back(z.re);
    auto polished = certifier.newton_polish(std::move(re), opts.max_newton_iters, opts.refine_tol);
    bool finite = polished.has_value();
    for (size_t i = 0; finite && i < polished->size(); ++i) finite = std::isfinite((*polished)[i]);
    if (!finite) {
      out.unpolished += regular ? 1 : 0;
      continue;
    }
    candidates.push_back(std::move(*polished));
    approximate.push_back(!regular);
  }
  if (out.paths > 0 && out.failed + out.diverged == out.paths)
    return std::unexpected(HomotopyError::tracker("no continuation path reached t = 1"));
  // The paths to one multiple root end scattered around it: they are merged
  // within a wider radius.
  std::vector<RealVec> survivors;
  for (size_t k = 0; k < candidates.size(); ++k) {
    budget_poll();
    const RealVec& c = candidates[k];
    const double tol = approximate[k] ? std::max(opts.dedup_tol, 1e-2 * std::max(1.0, real_norm(c))) : opts.dedup_tol;
    bool duplicate = false;
    for (const auto& s : survivors) duplicate = duplicate || distance(c, s) < tol;
    if (!duplicate) survivors.push_back(c);
  }
  for (const auto& s : survivors) {
    budget_poll();
    out.solutions.push_back(certifier.certify(s, opts.certify_prec_bits));
    out.solutions.back().max_residual = max_abs_residual(original, s);
  }
  std::stable_sort(out.solutions.begin(), out.solutions.end(), lex_less);
  return out;
}

}  // namespace quorvane::solver
