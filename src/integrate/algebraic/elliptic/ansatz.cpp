/*
 * Finds the real poles of N/D, turns them into characteristics 1/sin²φ, looks for a second point
 * with the same sin²φ, and builds logarithms at a given point. Data runs in that order: the
 * ExactPoint list from the roots of D feeds the characteristics, and these feed the partner scan.
 * Each ExactPoint carries a double for comparisons and searches beside an exact expression, and
 * only the exact one is substituted into results. Candidates that fail a numeric or exactness test
 * are dropped without an error.
 */
#include "integrate/algebraic/elliptic/ansatz.hpp"

#include <cmath>

#include "budget/budget.hpp"
#include "integrate/algebraic/elliptic/constants.hpp"
#include "integrate/algebraic/elliptic/legendre.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// sin²φ at x = v (an expression), unsimplified.
ExprId sin_squared_at(ExprId phi, ExprId x, ExprId v, ExprPool& pool) {
  SubsMap at;
  at.emplace(x, v);
  const ExprId angle = subs(phi, at, pool);
  const ExprId sine = pool.func("sin", {angle});
  const ExprId two = pool.integer_i32(2);
  return pool.pow(sine, two);
}

std::optional<double> sin_squared_f64(ExprId phi, ExprId x, const ExprPool& pool, double t) {
  const auto v = eval_f64_with_registry(phi, x, pool, t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  const double s = std::sin(*v);
  return s * s;
}

ExprId minus(ExprPool& pool, ExprId e) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({m1, e});
}

// The root of g(t) = sin²φ(t) − T in the bracket, by at most 80 halvings.
double bisect(const std::function<std::optional<double>(double)>& g, double left, double right, double g_left) {
  // The sign of g at left stays that of g_left, so the sign change stays inside the bracket. A
  // zero product moves right, so if g is already 0 at the left end the search closes in on that
  // end. A midpoint where g has no value is returned as it is.
  for (int i = 0; i < 80; ++i) {
    budget_poll();
    const double mid = (left + right) / 2;
    const auto gm = g(mid);
    if (!gm || !std::isfinite(*gm)) return mid;
    if (*gm * g_left <= 0) {
      right = mid;
    } else {
      left = mid;
      g_left = *gm;
    }
  }
  return (left + right) / 2;
}

}  // namespace

std::vector<ExactPoint> real_poles_of_weight(const QPoly& n, const QPoly& d, ExprPool& pool) {
  std::vector<ExactPoint> poles;
  if (d.size() < 2 || n.empty()) return poles;
  const F64Coefficients nf = qpoly_to_f64(n);
  const auto roots = complex_roots_f64(qpoly_to_f64(d));
  if (!roots) return poles;
  for (const double e : split_real_roots(*roots).real) {
    budget_poll();
    // The negated comparison also drops a NaN value of N, which a plain ≤ would let through.
    if (!(std::fabs(horner_f64(nf, e)) > 1e-7)) continue;
    bool near = false;
    // Roots of D closer than 1e-6, as a multiple root may yield in doubles, would give the same
    // pole twice; the first recognised one stands for them.
    for (const ExactPoint& p : poles) near = near || std::fabs(p.at - e) < 1e-6;
    if (near) continue;
    if (auto exact = exact_real_root(pool, d, e)) poles.push_back({e, *exact});
  }
  return poles;
}

std::vector<Characteristic> third_kind_characteristics(const std::vector<ExactPoint>& poles,
                                                       const std::vector<double>& roots_of_p, ExprId phi, ExprId x,
                                                       ExprPool& pool) {
  std::vector<Characteristic> out;
  for (const ExactPoint& a : poles) {
    budget_poll();
    bool on_root = false;
    for (const double r : roots_of_p) on_root = on_root || std::fabs(r - a.at) < 1e-7;
    if (on_root) continue;
    const auto s2 = sin_squared_f64(phi, x, pool, a.at);
    // Near a zero of sin φ the characteristic would exceed 1e12, so such a pole is skipped before
    // the division.
    if (!s2 || *s2 < 1e-12) continue;
    const double n = 1 / *s2;
    // For example sin²φ = 1/4 gives n = 4, which is kept, while sin²φ = 1 gives n = 1 and is
    // skipped.
    if (!std::isfinite(n) || !(std::fabs(n - 1) > 1e-9)) continue;
    const ExprId s2_exact = sin_squared_at(phi, x, a.exact, pool);
    const ExprId m1 = pool.integer_i32(-1);
    const ExprId reference = pool.pow(s2_exact, m1);
    out.push_back({a, n, checked_constant(pool, n, reference)});
  }
  return out;
}

std::vector<ExactPoint> partner_points(const std::vector<Characteristic>& chars, ExprId phi, ExprId x,
                                       ExprPool& pool) {
  std::vector<ExactPoint> out;
  for (const Characteristic& c : chars) {
    const auto target = sin_squared_f64(phi, x, pool, c.pole.at);
    if (!target) continue;
    const auto g = [&](double t) -> std::optional<double> {
      const auto v = sin_squared_f64(phi, x, pool, t);
      if (!v) return std::nullopt;
      return *v - *target;
    };
    const ExprId target_exact = sin_squared_at(phi, x, c.pole.exact, pool);
    std::optional<double> g_prev = g(-40.0);
    // Steps of 0.05 carry the previous sample along in g_prev, so the scan evaluates g once per
    // sample.
    for (double t_prev = -40.0, t = -40.0 + 0.05; t <= 40.0; t_prev = t, t += 0.05) {
      budget_poll();
      const std::optional<double> g_t = g(t);
      // Both ends need finite values, and ≤ 0 also accepts a root lying exactly on a sample. The
      // pole itself solves g = 0, hence the distance test on t.
      const bool bracket = g_prev && g_t && std::isfinite(*g_prev) && std::isfinite(*g_t) && *g_prev * *g_t <= 0 &&
                           std::fabs(t - c.pole.at) > 0.001;
      const std::optional<double> left_value = g_prev;
      // Updated before the early continue, so an undefined sample cannot be bridged by an older
      // value; left_value keeps the left end for the bisection.
      g_prev = g_t;
      if (!bracket) continue;
      const double r = bisect(g, t_prev, t, *left_value);
      // A root that converges back to the pole is no partner, and the scan goes on to the next
      // bracket.
      if (!std::isfinite(r) || !(std::fabs(r - c.pole.at) > 1e-4)) continue;
      // The partner enters a logarithm: only an exact point that keeps the
      // value of sin²φ does.
      const auto exact = recognize_constant_checked(pool, r, [&](ExprId cand) {
        const ExprId here = sin_squared_at(phi, x, cand, pool);
        return pool.add({here, minus(pool, target_exact)});
      });
      if (exact) out.push_back({r, *exact});
      // The scan ends at the first root away from the pole, even if no exact form was recognised
      // for it.
      break;
    }
  }
  return out;
}

std::vector<ExprId> log_terms_at_point(ExprId s, ExprId x, ExprPool& pool, const ExactPoint& p) {
  std::vector<ExprId> terms;
  const ExprId shifted = pool.add({x, minus(pool, p.exact)});
  terms.push_back(pool.func("log", {shifted}));
  const auto v = eval_f64_with_registry(s, x, pool, p.at);
  // Without a finite positive value of s at the point, only log(x − p) is returned.
  if (!v || !std::isfinite(*v) || !(*v > 0)) return terms;
  SubsMap at;
  at.emplace(x, p.exact);
  const ExprId reference = subs(s, at, pool);
  const ExprId value = checked_constant(pool, *v, reference);
  const ExprId sum = pool.add({s, value});
  terms.push_back(pool.func("log", {sum}));
  return terms;
}

}  // namespace quorvane
