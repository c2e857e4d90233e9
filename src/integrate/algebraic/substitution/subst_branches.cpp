/*
 * Compares F′ with f in complex arithmetic at the sample points where f has no finite real value,
 * a complement to the residual certification whose options are also filled in here.
 */
#include "integrate/algebraic/substitution/subst_branches.hpp"

#include <cmath>
#include <complex>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/gate/complex_sample.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {
constexpr double kTolerance = 1e-7;
}  // namespace

bool derivative_agrees_where_not_real(ExprId F, ExprId f, ExprId x, const std::vector<double>& points, ExprPool& pool,
                                      bool values_required) {
  std::optional<ExprId> D;
  for (double p : points) {
    budget_poll();
    const auto real = eval_f64_with_registry(f, x, pool, p);
    if (real && std::isfinite(*real)) continue;
    // F is differentiated once, at the first point that needs it; a failed derivative rejects F.
    if (!D) {
      auto d = diff(F, x, pool);
      if (!d) return false;
      D = simplify(d->value, pool).value;
    }
    const ComplexPoint at{{x, std::complex<double>(p, 0.0)}};
    const auto want = complex_value(f, at, pool);
    const auto got = complex_value(*D, at, pool);
    if (values_required && want && !got) return false;
    // The bound is absolute near zero and relative for large values: |want| = 3 allows a gap of
    // 4e-7.
    if (want && got && std::abs(*got - *want) > kTolerance * (1 + std::abs(*want))) return false;
  }
  // Also reached when no point was compared, so true is no proof of F.
  return true;
}

CertificationOptions points_only_certification(uint32_t min_points) {
  CertificationOptions o;
  o.box_mode = 0;
  o.tolerance = 1e-7;
  o.min_points = min_points;
  o.symbolic = true;
  o.egraph = false;
  o.required_level = 0;
  return o;
}

}  // namespace quorvane
