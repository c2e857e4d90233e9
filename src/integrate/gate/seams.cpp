#include "integrate/gate/seams.hpp"

#include <absl/container/flat_hash_set.h>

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
// An imaginary part this small relative to the real one is none.
constexpr double kReal = 1e-12;
// F′ is compared with f by differences of this step (relative), this close.
constexpr double kSlopeStep = 1e-5;
constexpr double kSlopeTolerance = 1e-3;
// F's ball around an exact point where it is continuous is about as narrow
// as the point's; a jump makes it at least as wide as the jump.
constexpr double kNarrow = 1e-9;
constexpr std::size_t kMaxPoints = 32;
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

// Whether f is real on one side of c at least, d off it.
bool real_beside(ExprId f, ExprId x, double c, double d, const ExprPool& pool) {
  for (double at : {c - d, c + d})
    if (const auto v = value_at(f, x, at, pool); v && std::fabs(v->imag()) <= kReal * (1 + std::fabs(v->real())))
      return true;
  return false;
}

// Whether F′ = f on both sides of c, by differences of F a little off it:
// inside a stretch where f is imaginary, an answer for the stretches where it
// is real may be no antiderivative at all, and its steps there are not the
// jumps of one.
bool derivative_beside(ExprId F, ExprId f, ExprId x, double c, const ExprPool& pool) {
  const double e = kSlopeStep * (1 + std::fabs(c));
  for (double side : {-1.0, 1.0}) {
    const auto a = value_at(F, x, c + side * e, pool), b = value_at(F, x, c + side * 3 * e, pool);
    const auto v = value_at(f, x, c + side * 2 * e, pool);
    if (!a || !b || !v) return false;
    if (std::abs((*b - *a) / (side * 2 * e) - *v) > kSlopeTolerance * (1 + std::abs(*v))) return false;
  }
  return true;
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
// real, turns sign: log((2x − 1 + 2√x·√(x − 1))²) crosses at ½, inside the
// stretch where √x·√(x − 1) is imaginary. Each crossing is narrowed by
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
        if (crossing(at_lo, *m)) {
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

// The real points where g vanishes or turns sign, read from its factors: an
// integer or fractional power has its base's, an exponential (of a real
// argument) and a constant have none, and a rational function has the real
// roots of its numerator and denominator. Where g is no rational function,
// the crossings the scan finds of g whole (log(A²) crosses the cut where A²
// does, which A need not).
void push_turning_points(ExprId g, ExprId x, ExprPool& pool, std::vector<double>& out) {
  if (!expr_to_qpoly_pair(g, x, pool)) push_cut_crossings(g, x, pool, out);
  std::vector<ExprId> factors{g};
  absl::flat_hash_set<ExprId> seen;
  while (!factors.empty()) {
    budget_poll();
    const ExprId e = factors.back();
    factors.pop_back();
    if (!seen.insert(e).second || is_free_of(e, x, pool)) continue;
    const ExprData& d = pool.node(e);
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      factors.insert(factors.end(), m->children.begin(), m->children.end());
    } else if (const auto* w = std::get_if<node::Pow>(&d);
               w && is_free_of(w->exp, x, pool) && pool.head(w->base) != Head::exp) {
      factors.push_back(w->base);
    } else if (pool.head(e) != Head::exp && !(w && pool.head(w->base) == Head::exp)) {
      const auto pair = expr_to_qpoly_pair(simplify_expanded(e, pool).value, x, pool);
      if (!pair) continue;
      push_real_roots(pair->first, x, out);
      push_real_roots(pair->second, x, out);
    }
  }
}

}  // namespace

std::vector<double> seam_candidates(ExprId e, ExprId x, ExprPool& pool) {
  std::vector<double> out;
  absl::flat_hash_set<ExprId> turning;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const Head h = pool.head(id);
    if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      if (h == Head::tan || h == Head::sec || h == Head::cot || h == Head::csc) {
        const std::optional<QPoly> line = expr_to_qpoly(c->args[0], x, pool);
        if (line && qpoly_degree(*line) == 1) {
          const double shift = h == Head::tan || h == Head::sec ? std::numbers::pi / 2 : 0.0;
          for (int k : {-1, 0, 1})
            out.push_back((shift + k * std::numbers::pi - qpoly_coeff(*line, 0).get_d()) / qpoly_coeff(*line, 1).get_d());
        }
      } else if (h == Head::sqrt || h == Head::log) {
        turning.insert(c->args[0]);
      }
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      // A power with a non-integer exponent is the principal one.
      if (std::holds_alternative<node::Rational>(pool.node(w->exp))) turning.insert(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  for (ExprId g : turning)
    if (!is_free_of(g, x, pool)) push_turning_points(g, x, pool, out);
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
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

std::optional<double> answer_seam(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  for (const double c : seam_candidates(F, x, pool)) {
    budget_poll();
    if (!finite_beside(f, x, c, pool)) continue;
    const double d = kBeside * (1 + std::fabs(c));
    const auto beside = values_at(F, x, c - d, c + d, pool);
    if (!beside) return c;
    // Where f has a value at the point (a double exactly: 0, −3, ½), F has one.
    if (value_at(f, x, c, pool) && !value_at(F, x, c, pool)) return c;
    double bound = 0;
    for (double at : {c - d, c + d})
      if (const auto v = value_at(f, x, at, pool)) bound = std::max(bound, std::abs(*v));
    const double step = std::abs(beside->second - beside->first);
    if (step <= kSeam * (1 + std::abs(beside->first)) + 100 * d * bound) continue;
    // A jump keeps its size nearer the point; F continuous there with an
    // infinite slope (a root's, where F is no antiderivative on one side)
    // moves by a tenth or less at a hundredth of the distance.
    const auto nearer = values_at(F, x, c - d / kCloser, c + d / kCloser, pool);
    if (nearer && std::abs(nearer->second - nearer->first) <= kKept * step) continue;
    if (real_beside(f, x, c, d, pool) || derivative_beside(F, f, x, c, pool)) return c;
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
