#include "integrate/gate/seams.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/gate/complex_sample.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kBallPrec = 128;
// Beside a point: this far off it, relative to its size.
constexpr double kBeside = 1e-7;
// An integrand this large beside a point is taken for infinite there.
constexpr double kLarge = 1e8;
// ... and so is one that grows this much between kFar·kBeside and kBeside
// off the point: a pole (1/x grows by 1000) or 1/√x (by 31.6), where a
// logarithmic singularity grows by less than 2.
constexpr double kFar = 1000;
constexpr double kGrowth = 4;
// F may move across 2·kBeside by the integrand's bound; a jump is far more,
// at least this much relative to F.
constexpr double kSeam = 1e-4;
// A step that keeps this much of its size at kCloser times nearer is a jump.
constexpr double kCloser = 100;
constexpr double kKept = 0.5;
// F is read this far above and below the line (relative to the distance
// beside the point), off the cuts it may sit on.
constexpr double kTilt = 1e-3;
// An imaginary part this small relative to the value is none.
constexpr double kReal = 1e-12;
// F's ball around an exact point where it is continuous is about as narrow
// as the point's; a jump makes it at least as wide as the jump.
constexpr double kNarrow = 1e-9;
constexpr std::size_t kMaxPoints = 32;
// A condition's expression this small at a point (relative) vanishes there.
constexpr double kOnBound = 1e-9;
// Where a quantity that is no rational function is scanned for crossings of
// a cut: kScanSteps steps over [−kScanReach, kScanReach], each crossing
// narrowed by kBisections halvings (below kBeside). The grid avoids simple
// rationals, where a crossing would sit on a grid point.
constexpr double kScanReach = 8.0137;
constexpr int kScanSteps = 97;
constexpr int kBisections = 40;
// Polynomials of larger degree are not searched for real roots.
constexpr int64_t kMaxDegree = 64;

// The value of e at x = t: its principal complex value, or the registry's
// real one where e holds a function with no complex value here (abs, sign).
std::optional<std::complex<double>> value_at(ExprId e, ExprId x, double t, const ExprPool& pool) {
  if (const auto z = complex_value(e, ComplexPoint{{x, std::complex<double>(t, 0.0)}}, pool)) return z;
  const std::optional<double> v = eval_f64_with_registry(e, x, pool, t);
  if (v && std::isfinite(*v)) return std::complex<double>(*v, 0.0);
  return std::nullopt;
}

// F's ball midpoint at x = t: a value the doubles of a cancelling form lose.
std::optional<double> ball_value(ExprId F, ExprId x, double t, ExprPool& pool) {
  IntervalEnv env(kBallPrec);
  env.bind(pi_symbol(pool), ArbBall::pi(kBallPrec));
  env.bind(x, ArbBall::make(kBallPrec, t, 0.0));
  const std::optional<ArbBall> v = interval_eval(env, F, pool);
  if (!v || !mpfr_number_p(v->mid.get()) || !mpfr_number_p(v->rad.get())) return std::nullopt;
  return v->mid_f64();
}

// F's values at t and s: real balls where F is real at both, its principal
// complex values otherwise.
std::optional<std::pair<std::complex<double>, std::complex<double>>> values_at(ExprId F, ExprId x, double t, double s,
                                                                               ExprPool& pool) {
  const std::optional<double> bt = ball_value(F, x, t, pool), bs = ball_value(F, x, s, pool);
  if (bt && bs) return std::pair{std::complex<double>(*bt, 0.0), std::complex<double>(*bs, 0.0)};
  const auto ct = value_at(F, x, t, pool), cs = value_at(F, x, s, pool);
  if (!ct || !cs) return std::nullopt;
  return std::pair{*ct, *cs};
}

bool real_at(ExprId f, ExprId x, double t, const ExprPool& pool) {
  const auto v = value_at(f, x, t, pool);
  return v && std::fabs(v->imag()) <= kReal * std::abs(*v);
}

bool real_on_both_sides(ExprId f, ExprId x, double c, double d, const ExprPool& pool) {
  return real_at(f, x, c - d, pool) && real_at(f, x, c + d, pool);
}

// Whether f is real on one side of c at least, d off it.
bool real_beside(ExprId f, ExprId x, double c, double d, const ExprPool& pool) {
  return real_at(f, x, c - d, pool) || real_at(f, x, c + d, pool);
}

// Whether f, not real on either side of c, goes on across c without a step
// of its own (√x·√(x − 1) at ½, imaginary on both sides), d off it.
bool unbroken_off_the_line(ExprId f, ExprId x, double c, double d, const ExprPool& pool) {
  if (real_beside(f, x, c, d, pool)) return false;
  const auto a = value_at(f, x, c - d, pool), b = value_at(f, x, c + d, pool);
  return a && b && std::abs(*b - *a) <= kSeam * (1 + std::abs(*a));
}

// The real roots of p (nonzero, degree ≥ 1) to about 64 bits.
void push_real_roots(const QPoly& p, ExprId x, std::vector<double>& out) {
  const QPoly q = qpoly_trimmed(p);
  if (qpoly_degree(q) < 1 || qpoly_degree(q) > kMaxDegree) return;
  const UniPoly u(qpoly_to_fmpz_poly(q), x);
  const auto roots = isolate_real_roots(u);
  if (!roots) return;
  for (const RootInterval& r : *roots) {
    budget_poll();
    const RootInterval narrow = narrow_root(u, r, 64);
    out.push_back(narrow.lo == narrow.hi ? narrow.lo.get_d() : (narrow.lo.get_d() + narrow.hi.get_d()) / 2);
  }
}

// The points of the scan below where g, complex valued, crosses the cut of
// √ and log (its imaginary part turns sign while its real part is < 0), or,
// real, turns sign (eˣ − 2 at log 2, which no root isolation reads).
// log((2x − 1 + 2√x·√(x − 1))²) crosses at ½. Each crossing is narrowed by
// bisection. A candidate only: the check beside it decides.
void push_cut_crossings(ExprId g, ExprId x, const ExprPool& pool, std::vector<double>& out) {
  const auto side = [&](double t) -> std::optional<int> {
    const auto z = value_at(g, x, t, pool);
    if (!z) return std::nullopt;
    if (z->imag() != 0) return z->real() < 0 ? (z->imag() > 0 ? 2 : -2) : 0;
    return z->real() > 0 ? 1 : z->real() < 0 ? -1 : 0;
  };
  // Crossings of the cut from above (2) to below (−2), or of 0 on the line (1, −1).
  const auto crossing = [](int a, int b) { return a * b == -4 || a * b == -1; };
  std::optional<int> before;
  double t0 = -kScanReach;
  for (int i = 0; i <= kScanSteps; ++i) {
    budget_poll();
    const double t1 = -kScanReach + 2 * kScanReach * i / kScanSteps;
    const std::optional<int> now = side(t1);
    if (before && now && crossing(*before, *now)) {
      double lo = t0, hi = t1;
      int at_lo = *before;
      for (int k = 0; k < kBisections; ++k) {
        const double mid = (lo + hi) / 2;
        const std::optional<int> m = side(mid);
        if (!m) break;
        // A midpoint on the cut itself (2x² − 1 + 2x·√(x² − 1) is −1 at 0)
        // ends the crossing there.
        const bool on_cut = std::abs(at_lo) == 2 && *m == -1;
        if (on_cut || crossing(at_lo, *m)) {
          hi = mid;
        } else {
          lo = mid;
          at_lo = *m;
        }
      }
      out.push_back((lo + hi) / 2);
    }
    before = now;
    t0 = t1;
  }
}

// Whether e holds a trigonometric call: its crossings repeat with the period,
// past any scan; its poles are the tangent candidates' own.
bool holds_periodic_call(ExprId e, const ExprPool& pool) {
  bool found = false;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const Head h = pool.head(id);
    if (h == Head::sin || h == Head::cos || h == Head::tan || h == Head::cot || h == Head::sec || h == Head::csc)
      found = true;
    if (!found) for_each_child(d, Children::Operands, enter);
    return false;
  });
  return found;
}

// The real points where g vanishes or turns sign, read from its factors: an
// integer or fractional power has its base's, an exponential (of a real
// argument) and a constant have none, and a rational function has the real
// roots of its numerator and denominator. Where g is no rational function,
// the crossings the scan finds of g whole (log(A²) crosses the cut where A²
// does, which A need not).
void push_turning_points(ExprId g, ExprId x, ExprPool& pool, std::vector<double>& out) {
  if (!expr_to_qpoly_pair(g, x, pool) && !holds_periodic_call(g, pool)) push_cut_crossings(g, x, pool, out);
  for_each_sign_factor(g, x, pool, false, [&](ExprId e) {
    const auto pair = expr_to_qpoly_pair(simplify_expanded(e, pool).value, x, pool);
    if (!pair) return;
    push_real_roots(pair->first, x, out);
    push_real_roots(pair->second, x, out);
  });
}
}  // namespace

void for_each_sign_factor(ExprId g, ExprId x, ExprPool& pool, bool enter_roots,
                          absl::FunctionRef<void(ExprId)> visit) {
  std::vector<ExprId> factors{g};
  absl::flat_hash_set<ExprId> seen;
  while (!factors.empty()) {
    budget_poll();
    const ExprId e = factors.back();
    factors.pop_back();
    if (!seen.insert(e).second || is_free_of(e, x, pool)) continue;
    const ExprData& d = pool.node(e);
    const auto* w = std::get_if<node::Pow>(&d);
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      factors.insert(factors.end(), m->children.begin(), m->children.end());
    } else if (w && is_free_of(w->exp, x, pool)) {
      factors.push_back(w->base);
    } else if (const auto* c = std::get_if<node::Func>(&d);
               enter_roots && c && pool.head(e) == Head::sqrt && c->args.size() == 1) {
      factors.push_back(c->args[0]);
    } else if (pool.head(e) != Head::exp && !(w && pool.head(w->base) == Head::exp)) {
      visit(e);
    }
  }
}

std::vector<SeamPoint> seam_candidates(ExprId e, ExprId x, ExprPool& pool) {
  std::vector<double> turning_points, log_points;
  absl::flat_hash_set<ExprId> turning, logs;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const Head h = pool.head(id);
    if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      if (h == Head::tan || h == Head::sec || h == Head::cot || h == Head::csc) {
        const std::optional<QPoly> line = expr_to_qpoly(c->args[0], x, pool);
        if (line && qpoly_degree(*line) == 1) {
          const double shift = h == Head::tan || h == Head::sec ? std::numbers::pi / 2 : 0.0;
          for (int k : {-1, 0, 1})
            turning_points.push_back((shift + k * std::numbers::pi - qpoly_coeff(*line, 0).get_d()) /
                                     qpoly_coeff(*line, 1).get_d());
        }
      } else if (h == Head::sqrt) {
        turning.insert(c->args[0]);
      } else if (h == Head::log) {
        logs.insert(c->args[0]);
      }
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      // A power with a non-integer exponent is the principal one.
      if (std::holds_alternative<node::Rational>(pool.node(w->exp))) turning.insert(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  for (ExprId g : turning)
    if (!is_free_of(g, x, pool)) push_turning_points(g, x, pool, turning_points);
  for (ExprId g : logs)
    if (!is_free_of(g, x, pool) && !turning.contains(g)) push_turning_points(g, x, pool, log_points);
  std::vector<SeamPoint> out;
  for (double t : turning_points) out.push_back({t, false});
  for (double t : log_points) out.push_back({t, true});
  // A point both kinds give is a root's.
  std::ranges::sort(out, [](const SeamPoint& a, const SeamPoint& b) { return a.at < b.at || (a.at == b.at && !a.of_log && b.of_log); });
  out.erase(std::ranges::unique(out, {}, &SeamPoint::at).begin(), out.end());
  if (out.size() > kMaxPoints) out.resize(kMaxPoints);
  return out;
}

bool finite_beside(ExprId f, ExprId x, double c, const ExprPool& pool) {
  const double d = kBeside * (1 + std::fabs(c));
  for (double side : {-1.0, 1.0}) {
    const auto near = value_at(f, x, c + side * d, pool), far = value_at(f, x, c + side * kFar * d, pool);
    if (!near || std::abs(*near) > kLarge) return false;
    if (far && std::abs(*near) > kGrowth * (1 + std::abs(*far))) return false;
  }
  return true;
}

std::optional<double> answer_seam(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::span<const RewriteStep> steps,
                                  SeamReading reading) {
  std::vector<ExprId> bounds;
  for (const RewriteStep& s : steps)
    for (const SideCondition& c : s.side_conditions)
      if (c.kind != SideCondition::Kind::InDomain && !is_free_of(c.expr, x, pool)) bounds.push_back(c.expr);
  const auto excluded = [&](double c) {
    return std::ranges::any_of(bounds, [&](ExprId b) {
      const auto v = value_at(b, x, c, pool);
      return v && std::abs(*v) <= kOnBound * (1 + std::fabs(c));
    });
  };
  for (const auto [c, of_log] : seam_candidates(F, x, pool)) {
    budget_poll();
    if (!finite_beside(f, x, c, pool)) continue;
    const double d = kBeside * (1 + std::fabs(c));
    // A point the answer's own conditions leave out (cos(2x + 1) ≠ 0) ends
    // the intervals it claims, unless f is real on both sides: there F must
    // go on across it.
    if (excluded(c) && !real_on_both_sides(f, x, c, d, pool)) continue;
    const auto beside = values_at(F, x, c - d, c + d, pool);
    // F without a value beside the point is a seam where f is real there,
    // and F should be; elsewhere F may hold a function these evaluators
    // have no complex value of (dilog, Ei), which says nothing.
    if (!beside) {
      if (!of_log && real_on_both_sides(f, x, c, d, pool)) return c;
      continue;
    }
    double bound = 0;
    for (double at : {c - d, c + d})
      if (const auto v = value_at(f, x, at, pool)) bound = std::max(bound, std::abs(*v));
    // F's values beside the point at a distance, on the line (tilt 0) or
    // just above or below it: a side where F sits on a cut of its own (atan
    // of an imaginary argument past ±i) has a value that depends on which
    // side of the cut is read, and F must not jump from either.
    const auto step_at = [&](double distance, double tilt) -> std::optional<double> {
      if (tilt == 0) {
        const auto v = values_at(F, x, c - distance, c + distance, pool);
        if (!v) return std::nullopt;
        return std::abs(v->second - v->first);
      }
      const auto a = complex_value(F, ComplexPoint{{x, {c - distance, tilt}}}, pool);
      const auto b = complex_value(F, ComplexPoint{{x, {c + distance, tilt}}}, pool);
      if (!a || !b) return std::nullopt;
      return std::abs(*b - *a);
    };
    const double scale = kSeam * (1 + std::abs(beside->first)) + 100 * d * bound;
    bool jumps = false;
    for (const double tilt : {0.0, kTilt * d, -kTilt * d}) {
      const std::optional<double> step = step_at(d, tilt);
      if (!step || *step <= scale) continue;
      // A jump keeps its size nearer the point; F continuous there with an
      // infinite slope (a root's, where F is no antiderivative on one side)
      // moves by a tenth or less at a hundredth of the distance.
      const std::optional<double> nearer = step_at(d / kCloser, tilt / kCloser);
      if (!nearer || *nearer > kKept * *step) jumps = true;
    }
    // F(b) − F(a) across the point is the integral only where F goes on
    // across it. No form is real on two real stretches, continuous and an
    // antiderivative across an imaginary one between them: the continuous
    // one, complex by a constant on a real stretch, is the answer, and the
    // strict reading asks for it. Where f is complex on both sides and steps
    // itself (crossing a cut of its own, as 1/(x·√(log²x − 4)) at −1) the
    // continuous F needs a constant that changes there: such a point is not
    // read.
    if (!jumps) continue;
    if (of_log ? real_on_both_sides(f, x, c, d, pool) : real_beside(f, x, c, d, pool)) return c;
    if (reading == SeamReading::strict && unbroken_off_the_line(f, x, c, d, pool)) return c;
  }
  return std::nullopt;
}

bool has_values_at(ExprId F, ExprId x, const std::vector<ExprId>& points, ExprPool& pool, std::optional<ExprId> f) {
  for (ExprId c : points) {
    budget_poll();
    IntervalEnv env(kBallPrec);
    env.bind(pi_symbol(pool), ArbBall::pi(kBallPrec));
    const std::optional<ArbBall> at = interval_eval(env, c, pool);
    if (!at) return false;
    if (f && !finite_beside(*f, x, at->mid_f64(), pool)) continue;
    env.bind(x, *at);
    const std::optional<ArbBall> value = interval_eval(env, F, pool);
    if (!value || !mpfr_number_p(value->mid.get()) || !mpfr_number_p(value->rad.get())) return false;
    if (!(mpfr_get_d(value->rad.get(), MPFR_RNDU) <= kNarrow * (1 + std::fabs(value->mid_f64())))) return false;
  }
  return true;
}

}  // namespace quorvane
