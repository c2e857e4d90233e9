#include "integrate/algebraic/parametrize/certify.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/sqrt_normal_form.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/head.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The radicand must exceed this at a sample point, the integrand stay below
// kLargestIntegrand: near a branch point or a pole binary64 tells little.
constexpr double kSmallestRadicand = 0.001;
constexpr double kLargestIntegrand = 1e6;
// Half-widths of the grids, each cut into kGridIntervals steps; the wider
// ones reach radicands real only far out (√(x − 100)).
constexpr std::array<double, 3> kHalfWidths = {6.0, 60.0, 600.0};
constexpr int kGridIntervals = 480;
constexpr std::size_t kRunsUsed = 3;
constexpr std::size_t kShortestRun = 3;
constexpr double kSamePoint = 1e-9;
// Smallest change of a candidate between neighbouring grid points that counts
// as a jump (an arctangent jumps by a multiple of π times its coefficient).
constexpr double kJumpFloor = 0.2;
// Exact parameter values, alternating in sign, so that two assignments give
// every parameter both signs.
constexpr std::array<std::pair<int, int>, 5> kParameterValues = {
    {{13172, 10000}, {-7413, 10000}, {22391, 10000}, {-19127, 10000}, {5381, 10000}}};

enum class Check { Accepted, Rejected, Unsampled };

// Whether f writes a radical of R as the real cube root cbrt(R), which is real
// where R < 0 too: the candidate must hold there as well.
bool real_cube_root_of(ExprId f, ExprId R, const ExprPool& pool) {
  return walk_dag(f, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (pool.head(id) == Head::cbrt) {
      const auto& args = std::get<node::Func>(d).args;
      if (args.size() == 1 && args[0] == R) return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// Whether a point is safely inside the region where f is real: R above
// 0.001 (or below −0.001 when f takes the real cube root of R), f finite and
// below 1e6 in magnitude.
std::function<bool(double)> admissibility(ExprId f, ExprId R, ExprId x, const ExprPool& pool) {
  const bool both_signs = real_cube_root_of(f, R, pool);
  return [f, R, x, both_signs, &pool](double p) {
    const auto r = eval_f64_with_registry(R, x, pool, p);
    if (!r || !std::isfinite(*r) || !((both_signs ? std::fabs(*r) : *r) > kSmallestRadicand)) return false;
    const auto v = eval_f64_with_registry(f, x, pool, p);
    return v && std::isfinite(*v) && std::fabs(*v) < kLargestIntegrand;
  };
}

double grid_point(int i, double w) { return i * (2 * w / kGridIntervals) - w; }


// Up to four spread points from each of the three longest runs of admissible
// grid points; the wider grid only when the narrow one gives at most three.
std::vector<double> sample_points(const std::function<bool(double)>& admissible) {
  std::vector<double> best;
  for (double w : kHalfWidths) {
    std::vector<std::vector<double>> runs;
    bool open = false;
    for (int i = 0; i <= kGridIntervals; ++i) {
      budget_poll();
      const double p = grid_point(i, w);
      if (!admissible(p)) {
        open = false;
        continue;
      }
      if (!open) runs.emplace_back();
      runs.back().push_back(p);
      open = true;
    }
    std::ranges::stable_sort(runs, std::ranges::greater{}, &std::vector<double>::size);
    std::vector<double> pass;
    for (std::size_t k = 0; k < std::min(runs.size(), kRunsUsed); ++k) {
      const std::vector<double>& run = runs[k];
      const std::size_t t = run.size();
      if (t < kShortestRun) continue;
      for (std::size_t q = 1; q <= 4; ++q) {
        const double c = run[std::min(t - 1, q * t / 5)];
        if (std::ranges::none_of(pass, [&](double p) { return std::fabs(p - c) < kSamePoint; })) pass.push_back(c);
      }
    }
    if (pass.size() > best.size()) best = std::move(pass);
    if (best.size() > 3) break;
  }
  return best;
}

// Whether F has a value wherever f is admissible at the zeros of F's linear
// denominators: t = (√R − r)/x is 0/0 at x = 0 although the integrand is
// finite there (the removable point of a back-substitution, which the
// square-root normal form writes back in).
bool defined_at_linear_poles(ExprId F, ExprId x, const std::function<bool(double)>& admissible, const ExprPool& pool) {
  return !walk_dag(F, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0) {
        const auto lin = expr_to_qpoly(w->base, x, pool);
        if (lin && qpoly_degree(*lin) == 1) {
          const double p = mpq_class(-(*lin)[0] / (*lin)[1]).get_d();
          if (admissible(p)) {
            const auto v = eval_f64_with_registry(F, x, pool, p);
            if (!v || !std::isfinite(*v)) return true;
          }
        }
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// Whether F is continuous along the admissible runs of both grids: between
// neighbouring admissible points its change must match Simpson's estimate of
// ∫ f there. A derivative check alone passes an arctangent of a quotient
// whose denominator vanishes inside the region (−atan(1/x) for 1/(1 + x²)),
// which jumps by a multiple of π there.
bool continuous_on_runs(ExprId F, ExprId f, ExprId x, const std::function<bool(double)>& admissible,
                        const ExprPool& pool) {
  for (double w : kHalfWidths) {
    // F at the previous point, when that point was admissible and F had a value.
    double before = 0;
    bool has_before = false;
    for (int i = 0; i <= kGridIntervals; ++i) {
      budget_poll();
      const double p = grid_point(i, w);
      const auto now = admissible(p) ? eval_f64_with_registry(F, x, pool, p) : std::nullopt;
      if (!now || !std::isfinite(*now)) {
        has_before = false;
        continue;
      }
      if (has_before) {
        const double q = grid_point(i - 1, w), h = p - q;
        const auto fa = eval_f64_with_registry(f, x, pool, q), fm = eval_f64_with_registry(f, x, pool, (p + q) / 2),
                   fb = eval_f64_with_registry(f, x, pool, p);
        if (fa && fm && fb && std::isfinite(*fm)) {
          const double simpson = h / 6 * (*fa + 4 * *fm + *fb), trapezoid = h / 2 * (*fa + *fb);
          const double change = *now - before;
          const double allowed = std::max({kJumpFloor, 0.5 * std::fabs(simpson), 10 * std::fabs(simpson - trapezoid)});
          if (std::fabs(change - simpson) > allowed) return false;
        }
      }
      before = *now;
      has_before = true;
    }
  }
  return true;
}

// The certification of F against f, both free of symbols other than x.
// `complex_unsampled`: a derivative with no real value where f has one counts
// as nothing sampled rather than as a counterexample (under a parameter value
// for which the candidate is real only as a complex expression, √a·atan(t/√a)
// at a < 0).
Check certify_sampled(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool, bool complex_unsampled = false) {
  const auto admissible = admissibility(f, R, x, pool);
  if (!complex_unsampled && !defined_at_linear_poles(F, x, admissible, pool)) return Check::Rejected;
  std::vector<double> points = sample_points(admissible);
  if (points.size() < 2) return Check::Unsampled;
  if (!continuous_on_runs(F, f, x, admissible, pool)) return Check::Rejected;
  // Points only: acceptance does not wait on boxes (a failed enclosure would
  // not refuse the candidate), and the level the caller sees is the driver's
  // gate's; the Taylor enclosures cost more than the whole substitution.
  const CertificationOptions options = points_only_certification(2);
  const CertificationRequest request{std::move(points), {}, admissible};
  const ResidualCertificate c = certify_residual_on_boxes(F, ResidualTarget{f, {}}, x, request, options, pool);
  if (is_accepted(c)) return Check::Accepted;
  const auto* mismatch = std::get_if<residual::Mismatch>(&c);
  if (complex_unsampled && mismatch && std::isinf(mismatch->deviation)) return Check::Unsampled;
  const auto* refused = std::get_if<residual::Refused>(&c);
  if (refused && std::holds_alternative<residual::TooFewPoints>(refused->reason)) return Check::Unsampled;
  return Check::Rejected;
}

}  // namespace

std::optional<ExprId> polish_and_certify(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  const ExprId polished = simplify(sqrt_normal_form(F, R, x, pool), pool).value;
  if (polished != F && certify_candidate(polished, f, R, x, pool)) return polished;
  if (certify_candidate(F, f, R, x, pool)) return F;
  return std::nullopt;
}

std::vector<double> admissible_grid_points(ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  const auto admissible = admissibility(f, R, x, pool);
  std::vector<double> points;
  for (double w : kHalfWidths) {
    for (int i = 0; i <= kGridIntervals; ++i) {
      budget_poll();
      if (const double p = grid_point(i, w); admissible(p)) points.push_back(p);
    }
  }
  return points;
}

bool contains_placeholder(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* s = std::get_if<node::Symbol>(&d)) {
      const std::string_view name = s->name;
      return name.starts_with("$euler") || name.starts_with("$param") || name.starts_with("$arcsin");
    }
    for_each_child(d, Children::All, enter);
    return false;
  });
}

std::vector<SubsMap> parameter_assignments(std::initializer_list<ExprId> exprs, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> found;
  for (ExprId e : exprs) collect_symbols(e, pool, found);
  found.erase(x);
  // pi is π, a number: its double in every assignment, never a sampled value.
  // The imaginary unit has no real value: left unbound, nothing holding it
  // is sampled, so a candidate with it is not certified here.
  SubsMap numbers;
  if (const ExprId pi = pi_symbol(pool); found.erase(pi) > 0) numbers.emplace(pi, pool.float_(53, std::numbers::pi));
  found.erase(pool.imaginary_unit());
  if (found.empty()) return {numbers};
  std::vector<ExprId> parameters(found.begin(), found.end());
  std::ranges::sort(parameters);
  std::vector<SubsMap> assignments;
  for (std::size_t shift = 0; shift < 2; ++shift) {
    SubsMap values = numbers;
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      auto [num, den] = kParameterValues[(j + shift) % kParameterValues.size()];
      const Domain domain = std::get<node::Symbol>(pool.node(parameters[j])).domain;
      if (domain == Domain::Positive || domain == Domain::NonNegative) num = std::abs(num);
      if (domain == Domain::Integer) den = 1, num = num > 0 ? 2 : -3;
      mpq_class v(num, den);
      v.canonicalize();
      values.emplace(parameters[j], pool.from_rational(v));
    }
    assignments.push_back(std::move(values));
  }
  return assignments;
}

bool certify_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  if (contains_placeholder(F, pool)) return false;
  const std::vector<SubsMap> assignments = parameter_assignments({F, f, R}, x, pool);
  const auto at = [&](ExprId e, const SubsMap& values) { return values.empty() ? e : subs(e, values, pool); };
  if (assignments.size() == 1) {
    const SubsMap& numbers = assignments[0];
    return certify_sampled(at(F, numbers), at(f, numbers), at(R, numbers), x, pool) == Check::Accepted;
  }
  // Every assignment that can be sampled must agree, and one at least must;
  // the driver's gate then checks complex points under both signs as well.
  bool accepted = false;
  for (const SubsMap& values : assignments) {
    const Check c = certify_sampled(at(F, values), at(f, values), at(R, values), x, pool, true);
    if (c == Check::Rejected) return false;
    accepted = accepted || c == Check::Accepted;
  }
  return accepted;
}

}  // namespace quorvane
