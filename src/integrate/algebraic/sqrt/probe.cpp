/*
 * The candidate is differentiated symbolically once, and the simplified derivative is then
 * compared point by point with the integrand rebuilt from its coefficients. Points outside the
 * domain are skipped, but one failure at an admissible point rejects at once.
 */
#include "integrate/algebraic/sqrt/probe.hpp"

#include <vector>
#include <cmath>

#include "derivative/diff.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Both signs of x: a candidate right only for x > 0 (a |x| lost, a principal
// power of a negative base) fails at the negative points.
const std::vector<double> kPoints = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8, -0.3, -1.4, -2.7, -3.6, -4.9, -5.8};
constexpr double kAdmissible = 1e-6;
constexpr double kTolerance = 1e-6;
constexpr int kMinAgreeing = 2;

double horner(const QPoly& p, double t) {
  double v = 0;
  for (auto c = p.rbegin(); c != p.rend(); ++c) v = v * t + c->get_d();
  return v;
}

}  // namespace

bool numeric_probe(ExprId F, const std::vector<RatFn>& coeffs, const QPoly& p, ExprId x, ExprPool& pool) {
  return numeric_probe_at(F, coeffs, p, x, pool, kPoints, kMinAgreeing);
}

bool numeric_probe_at(ExprId F, const std::vector<RatFn>& coeffs, const QPoly& p, ExprId x, ExprPool& pool,
                      const std::vector<double>& points, int min_agreeing) {
  auto d = diff(F, x, pool);
  if (!d) return false;
  const ExprId dF = simplify(d->value, pool).value;
  int agreeing = 0;
  for (double t : points) {
    const double pv = horner(p, t);
    // Written as a negation so that a NaN is skipped too.
    if (!(pv > kAdmissible)) continue;
    const auto value = eval_f64_elementary(dF, x, pool, t);
    if (!value || !std::isfinite(*value)) return false;
    const double s = std::sqrt(pv);
    double target = 0, s_power = 1;
    for (const RatFn& c : coeffs) {
      // s_power runs through 1, √P, P and so on, so coeffs[0] is the part without the radical. A
      // zero denominator gives an infinity or NaN, which the finiteness test below rejects.
      target += horner(c.num, t) / horner(c.den, t) * s_power;
      s_power *= s;
    }
    if (!std::isfinite(target) || std::abs(*value - target) > (std::abs(target) + 1) * kTolerance) return false;
    ++agreeing;
  }
  // Agreement at too few points is not enough: for P = x − 5 only 5.8 among kPoints is admissible,
  // so numeric_probe returns false.
  return agreeing >= min_agreeing;
}

}  // namespace quorvane
