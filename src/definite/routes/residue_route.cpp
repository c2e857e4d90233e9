/*
 * Turns a rational integrand into a reduced pair N/D, settles convergence from degrees and real
 * roots, and only then looks for a closed form. The pair is rewritten with an even denominator A
 * and an even numerator C, and half the degree of A picks the quadratic, quartic or spectral form.
 * The value found is evaluated in floating point and compared with periodic sums, then with an
 * enclosure if those do not settle it. A value that passes neither comparison becomes a decline.
 */
#include "definite/routes/residue_route.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "definite/routes/closed_forms.hpp"
#include "definite/base/enclosure.hpp"
#include "definite/routes/quadratic_factors.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "definite/routes/spectral.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

ResidueRouteOutcome decline(std::string why) { return ResidueRouteNotApplicable{std::move(why)}; }

double horner(const std::vector<double>& p, double t) {
  double out = 0;
  for (auto c = p.rbegin(); c != p.rend(); ++c) out = out * t + *c;
  return out;
}

// A cheap look at the closed form v before any validated quadrature: with
// t = tan(θ/2) the integral is that of h(θ) = (N/D)(t)·(1 + t²)/2 over a
// period, a periodic function analytic on the line (D has no real root and
// deg D ≥ deg N + 2), whose midpoint sums converge geometrically. When 64 and
// 128 points agree with each other and with v, v stands; otherwise the
// rigorous enclosure decides. A check of a value built exactly, never the
// value itself.
bool periodic_sums_agree(const QPoly& n, const QPoly& d, double v) {
  std::vector<double> nd, dd;
  for (const mpq_class& c : n) nd.push_back(c.get_d());
  for (const mpq_class& c : d) dd.push_back(c.get_d());
  auto sum = [&](int points, double& scale) {
    double total = 0;
    scale = 0;
    const double step = 2 * std::numbers::pi / points;
    for (int k = 0; k < points; ++k) {
      // Midpoints keep θ away from ±π, where tan(θ/2) has its pole.
      const double t = std::tan((-std::numbers::pi + (k + 0.5) * step) / 2);
      const double h = horner(nd, t) / horner(dd, t) * (1 + t * t) / 2;
      total += h;
      scale += std::fabs(h);
    }
    scale *= step;
    return total * step;
  };
  double coarse_scale = 0, scale = 0;
  const double coarse = sum(64, coarse_scale), fine = sum(128, scale);
  // Coefficients too large for a double can make the sums infinite or NaN; that counts as no
  // agreement and leaves the decision to the enclosure.
  if (!std::isfinite(fine) || !std::isfinite(coarse) || !std::isfinite(scale)) return false;
  // Both tolerances are relative to the sum of |h|, not to the integral, so an integral that
  // cancels to nearly zero is still judged on a sensible scale. The 1e-300 keeps the bounds above
  // zero when scale is zero.
  return std::fabs(fine - coarse) <= 1e-11 * (scale + 1e-300) && std::fabs(fine - v) <= 1e-9 * (scale + 1e-300);
}

}  // namespace

ResidueRouteOutcome residue_route(ExprId f, ExprId x, ExprPool& pool) {
  auto pair = expr_to_qpoly_pair(f, x, pool);
  if (!pair) {
    const ExprId g = simplify(f, pool).value;
    if (g != f) pair = expr_to_qpoly_pair(g, x, pool);
  }
  if (!pair) return decline("the integrand is not a rational function of the integration variable");
  QPoly n = qpoly_trimmed(pair->first), d = qpoly_trimmed(pair->second);
  if (d.empty()) return decline("the denominator is identically zero");
  // A zero numerator is settled here, so the gcd and the degree tests below work on nonzero
  // polynomials.
  if (n.empty()) return ResidueRouteValue{pool.integer_i64(0)};
  // Common factors must go before the root test, or a removable point would be reported as a pole:
  // (x − 1)/((x − 1)(x² + 1)) becomes 1/(x² + 1).
  const QPoly g = qpoly_gcd(n, d);
  if (qpoly_degree(g) >= 1) {
    n = qpoly_quo(n, g);
    d = qpoly_quo(d, g);
  }
  const int64_t dn = qpoly_degree(n), dd = qpoly_degree(d);
  if (dd > kResidueRouteDegreeCap)
    return decline(fmt::format("denominator degree {} exceeds the residue route's cap of {}", dd,
                               kResidueRouteDegreeCap));
  if (dd - dn < 2)
    return ResidueRouteDivergent{fmt::format(
        "∫_{{-∞}}^{{∞}} of a rational function converges only when deg(denominator) ≥ deg(numerator) + 2, but "
        "here deg = {} and {}: the integrand decays like x^({}) at infinity, so the integral diverges (a Cauchy "
        "principal value may still exist, but it is not the integral)",
        dd, dn, dn - dd)};
  auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(d), x));
  if (!roots) return decline("real-root isolation of the denominator failed");
  if (!roots->empty()) {
    const std::string more = roots->size() == 1 ? "" : fmt::format(" and {} more", roots->size() - 1);
    return ResidueRouteDivergent{fmt::format(
        "the denominator has a real root (isolated in [{}, {}]{}), so the integrand has a pole on the integration "
        "contour: the integral diverges, or exists only as a Cauchy principal value, which is not the same number",
        f64_text(roots->front().lo_f64()), f64_text(roots->front().hi_f64()), more)};
  }
  // D has no real root at this point, so a positive leading coefficient makes it positive on the
  // whole line.
  if (d.back() < 0) {
    n = qpoly_scale(n, -1);
    d = qpoly_scale(d, -1);
  }
  QPoly a = d, b = n;
  // Multiplying above and below by D(−x) makes the denominator even without changing the
  // integrand. The odd part of the new numerator then integrates to zero and is dropped. For 1/(x²
  // + 2x + 2), a = x⁴ + 4, b = x² − 2x + 2 and c = x² + 2, so half is 2. The degree of a can reach
  // twice the cap.
  if (!is_even_poly(d)) {
    const QPoly dr = reflect_poly(d);
    a = qpoly_mul(d, dr);
    b = qpoly_mul(n, dr);
  }
  const QPoly c = even_part(b);
  const int64_t da = qpoly_degree(a);
  if (da % 2 != 0) return decline("internal: the normalised denominator is not of even degree");
  if (qpoly_degree(c) > da - 2) return decline("internal: the normalised numerator degree exceeds deg(denominator) - 2");
  const int64_t half = da / 2;
  if (half == 0) return decline("internal: normalised denominator is constant");
  auto value = half == 1   ? quadratic_closed_form(c, a, pool)
               : half == 2 ? quartic_closed_form(c, a, pool)
                           : spectral_closed_form(c, a, half, pool);
  // A denominator whose irreducible factors are all quadratic has a closed
  // form in square roots even when its spectral factor is not rational.
  if (!value && half >= 3) {
    // This works on the reduced n and d, not on the symmetrised pair. If it fails too, value keeps
    // the spectral error, which becomes the reason for the decline.
    if (auto by_factors = quadratic_factor_closed_form(n, d, pool)) value = *by_factors;
  }
  if (!value) return decline(value.error());
  auto v = eval_with_pi(*value, pool);
  if (!v) return decline("the residue-theorem value could not be evaluated numerically for cross-checking");
  if (periodic_sums_agree(n, d, *v)) return ResidueRouteValue{*value};
  auto enclosure = real_line_enclosure(n, d, x, pool);
  if (!enclosure)
    return decline(
        "the residue-theorem value could not be cross-checked against a rigorous numeric enclosure of the "
        "integral, so it is not returned");
  const auto [lower, upper] = *enclosure;
  const double tol = (std::fabs(*v) + 1) * 1e-9;
  // Written as a negated range test so that a NaN value is declined as well.
  if (!(lower - tol <= *v && *v <= upper + tol))
    return decline(fmt::format(
        "the residue-theorem value {} ≈ {} disagrees with the rigorous enclosure [{}, {}] of the same integral. "
        "That is a bug in the residue route, not a rounding artefact; declining rather than returning either "
        "number",
        message_text(pool, *value), f64_text(*v), f64_text(lower), f64_text(upper)));
  return ResidueRouteValue{*value};
}

}  // namespace quorvane
