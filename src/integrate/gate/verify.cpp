#include "integrate/gate/verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/gate/complex_sample.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/expr/power_forms.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/constant_zero.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/structural.hpp"
#include "kernel/pi.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Eight positive points, then their negatives; away from small integers and
// common poles so a spurious agreement is unlikely, and two of them near 0 so
// that integrands real only on a short interval (1/√(1 − 9x²)) are sampled.
constexpr std::array<double, 8> kPositivePoints = {0.0617, 0.1843, 0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411};
// Farther out, for integrands real only there (√(x − 3) beside log(3x + 2)).
constexpr std::array<double, 4> kFarPoints = {4.7173, 6.2291, 8.8317, 13.1719};
// Farther still, growing by about half each step, for radicands whose roots lie
// beyond the far points (1/(x·√(2x − 25)) is real only for x > 12.5).
constexpr std::array<double, 10> kFarthestPoints = {19.6173, 29.3719, 44.1843, 66.9137, 101.4231,
                                                     153.2171, 231.8123, 351.6411, 533.7173, 811.2291};
// Off the real axis, in both half-planes and on both sides of the imaginary
// axis: an answer whose radicals or logarithms are joined in a way that holds
// only for part of the line (√(x² − 1) for √(x − 1)·√(x + 1)) disagrees here.
constexpr std::array<std::complex<double>, 4> kComplexPoints = {
    std::complex<double>{0.9137, 0.4421}, {-1.4231, 0.6173}, {-0.6133, -1.1719}, {2.1719, -0.8317}};
// Values for the symbols other than x, of both signs, cycled so each sample
// point sees a different combination: an answer right only for one sign of a
// parameter disagrees somewhere it is real.
constexpr std::array<double, 5> kParameterValues = {1.3172, -0.7413, 2.2391, -1.9127, 0.5381};
constexpr double kRelativeTolerance = 1e-7;
// Real points where binary64 sees no real value of f are read this far above
// the axis, relative to their size.
constexpr double kAboveAxis = 1e-13;
// An integrand counts as real at such a point when its imaginary part is
// below this, relative to its size: above the axis it is of order kAboveAxis·f′.
constexpr double kRealTolerance = 1e-8;
constexpr int kMinAgreeingPoints = 2;
// Ball precisions tried in turn when binary64 overflows or cancels.
constexpr std::array<uint32_t, 3> kBallPrecisions = {128, 1024, 8192};
constexpr uint32_t kZeroTestPrecision = 256;
// Levels of roots and products looked through when a constant has no ball.
constexpr int kMaxZeroTestDepth = 16;

enum class Agreement { Agree, Disagree, Unknown };

// A sample value as the symbol's declared domain admits it: an answer for a
// parameter declared positive (asin(x/R) for √(R² − x²)) need not hold for R < 0.
double admitted(ExprId symbol, double v, const ExprPool& pool) {
  const auto* s = std::get_if<node::Symbol>(&pool.node(symbol));
  return s && (s->domain == Domain::Positive || s->domain == Domain::NonNegative) ? std::fabs(v) : v;
}

// d/dx F, through the exponential form of symbolic powers when F has them.
std::optional<ExprId> derivative_of(ExprId F, ExprId x, ExprPool& pool) {
  auto d = diff(F, x, pool);
  if (!d) d = diff(powers_as_exponentials(F, x, pool), x, pool);
  if (!d) return std::nullopt;
  return simplify(d->value, pool).value;
}

// A NaN or an infinity written into an expression: nothing about it can be
// checked, exactly or at points.
bool has_non_finite_constant(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* v = std::get_if<node::Float>(&d)) return mpfr_number_p(v->value.inner.get()) == 0;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// Whether e holds a square root or another fractional power.
bool has_root(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* c = std::get_if<node::Func>(&d); c && head_from_name(c->name) == Head::sqrt) return true;
    if (const auto* w = std::get_if<node::Pow>(&d); w && std::holds_alternative<node::Rational>(pool.node(w->exp)))
      return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// Whether the ball of c holds 0 with its symbols bound to `value(j)` for the
// j-th of them (none: c has no ball here).
template <class Value>
std::optional<bool> ball_holds_zero(ExprId c, const std::vector<ExprId>& symbols, Value value, ExprPool& pool) {
  IntervalEnv env = constant_env(pool, kZeroTestPrecision);
  for (std::size_t j = 0; j < symbols.size(); ++j) env.bind(symbols[j], ArbBall::exact(kZeroTestPrecision, value(j)));
  auto ball = interval_eval(env, c, pool);
  // An unbounded ball (a negative base to a fractional power) tells nothing.
  if (!ball || !mpfr_number_p(ball->rad.get()) || !mpfr_number_p(ball->mid.get())) return std::nullopt;
  return ball->contains_zero();
}

// Whether a constant may be zero. A number by the decider where it decides;
// else exactly where the surd arithmetic or the expansion with (√u)² = u
// decides (√−1); else in balls, with any parameters at two assignments of the
// sample values (zero at both: taken as zero). Where the ball cannot be formed
// (a square root of a ball reaching below 0), the radicand is asked.
bool possibly_zero(ExprId c, ExprPool& pool, int depth = 0) {
  if (is_number_constant(c, pool))
    if (const std::optional<int> s = decided_sign(c, pool)) return *s == 0;
  if (has_root(c, pool)) {
    if (auto exact = constant_is_zero(c, pool)) return *exact;
  }
  absl::flat_hash_set<ExprId> symbol_set;
  collect_symbols(c, pool, symbol_set);
  symbol_set.erase(pi_symbol(pool));  // π, never a sample
  // The imaginary unit is a number with no real ball, never a real sample:
  // a constant holding it is read by its structure below.
  symbol_set.erase(pool.imaginary_unit());
  std::vector<ExprId> symbols(symbol_set.begin(), symbol_set.end());
  std::ranges::sort(symbols);
  auto first = ball_holds_zero(c, symbols, [](std::size_t j) { return kParameterValues[j % kParameterValues.size()]; }, pool);
  if (first) {
    if (!*first || symbols.empty()) return *first;
    auto second = ball_holds_zero(
        c, symbols, [](std::size_t j) { return kParameterValues[(j + 2) % kParameterValues.size()]; }, pool);
    return second.value_or(true);
  }
  if (depth >= kMaxZeroTestDepth) return false;
  const ExprData& d = pool.node(c);
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    auto k = number_to_f64(w->exp, pool);
    return k && *k > 0 && possibly_zero(w->base, pool, depth + 1);
  }
  if (const auto* call = std::get_if<node::Func>(&d); call && head_from_name(call->name) == Head::sqrt && call->args.size() == 1)
    return possibly_zero(call->args[0], pool, depth + 1);
  if (const auto* m = std::get_if<node::Mul>(&d))
    return std::ranges::any_of(m->children, [&](ExprId k) { return possibly_zero(k, pool, depth + 1); });
  return false;
}

// A candidate that divides by a constant that is zero (1/√(√2² − 2)) or
// takes the logarithm of one is undefined everywhere, however its samples
// look in floating point, where the zero comes out as a rounding error.
bool has_zero_divisor(ExprId F, ExprId x, ExprPool& pool) {
  return walk_dag(F, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      auto k = number_to_f64(w->exp, pool);
      if (k && *k < 0 && is_free_of(w->base, x, pool) && possibly_zero(w->base, pool)) return true;
    }
    if (const auto* call = std::get_if<node::Func>(&d); call && head_from_name(call->name) == Head::log && call->args.size() == 1) {
      if (is_free_of(call->args[0], x, pool) && possibly_zero(call->args[0], pool)) return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

bool agree(std::complex<double> a, std::complex<double> b) {
  const double tolerance = (std::max(std::abs(a), std::abs(b)) + 1.0) * kRelativeTolerance;
  return !(std::abs(a - b) > tolerance);
}

// F′ and f compared in balls at the point, with rising precision, where
// binary64 overflows (∫log(x)^300 has coefficients past 10^600).
Agreement ball_agreement(ExprId dF, ExprId f, const F64Bindings& at, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  for (const uint32_t prec : kBallPrecisions) {
    IntervalEnv env = constant_env(pool, prec);
    for (const auto& [symbol, value] : at)
      if (symbol != pi) env.bind(symbol, ArbBall::exact(prec, value));
    const std::optional<ArbBall> a = interval_eval(env, dF, pool);
    const std::optional<ArbBall> b = interval_eval(env, f, pool);
    if (!a || !b) return Agreement::Unknown;
    const Mpfr ma = a->mag_upper(), mb = b->mag_upper();
    if (!mpfr_number_p(ma.get()) || !mpfr_number_p(mb.get())) continue;
    Mpfr tolerance(64);
    mpfr_max(tolerance.get(), ma.get(), mb.get(), MPFR_RNDU);
    mpfr_add_ui(tolerance.get(), tolerance.get(), 1, MPFR_RNDU);
    mpfr_mul_d(tolerance.get(), tolerance.get(), kRelativeTolerance, MPFR_RNDU);
    const ArbBall gap = ArbBall::sub(*a, *b);
    if (mpfr_cmp(gap.mig_lower().get(), tolerance.get()) > 0) return Agreement::Disagree;
    if (mpfr_cmp(gap.mag_upper().get(), tolerance.get()) <= 0) return Agreement::Agree;
  }
  return Agreement::Unknown;
}

// Whether e holds a number that no double holds: π, a root or a function of
// a number, a long float. Samples in binary64 cannot tell two answers apart
// that differ by such a number's rounding (√2 − 1.41421356237309504880168873
// is −5.8·10⁻²⁷, its double is about 10⁻¹⁶).
bool holds_inexact_number(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (id == pi || std::holds_alternative<node::Float>(d)) return true;
    const NodeKind k = kind_of(d);
    if ((k == NodeKind::Func || k == NodeKind::Pow) && is_number_constant(id, pool)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// F′ − f in balls at a real sample point, with its numbers exact: a ball
// that excludes 0 shows F′ ≠ f however well the doubles agreed.
bool residual_shown_nonzero(ExprId dF, ExprId f, const F64Bindings& at, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  IntervalEnv env = constant_env(pool, kZeroTestPrecision);
  for (const auto& [symbol, value] : at)
    if (symbol != pi) env.bind(symbol, ArbBall::exact(kZeroTestPrecision, value));
  const ExprId residual = pool.add({dF, pool.mul({pool.integer_i32(-1), f})});
  const std::optional<ArbBall> r = interval_eval(env, residual, pool);
  return r && strict_ball_sign(*r).has_value();
}

// The real point with the imaginary unit put in as i.
ComplexPoint with_unit(const F64Bindings& at, ExprId unit) {
  ComplexPoint z;
  for (const auto& [symbol, value] : at) z.emplace(symbol, std::complex<double>{value, 0.0});
  z.emplace(unit, std::complex<double>{0.0, 1.0});
  return z;
}

ComplexPoint point_above_axis(const F64Bindings& at, ExprId x) {
  ComplexPoint z;
  for (const auto& [symbol, value] : at)
    z.emplace(symbol, std::complex<double>{value, symbol == x ? kAboveAxis * (1.0 + std::fabs(value)) : 0.0});
  return z;
}

// At a real point where binary64 sees no real value of f, the principal
// values just above the axis: where f is real there (√x·√(x + 1) at x = −2
// is −√2), F′ must equal it. On the axis itself a part of f or F′ may lie on
// a branch cut, read from one side in one and from the other in the next
// (1/x and 1 − x² turn the upper side into the lower); above it both are
// analytic, so an answer that holds on the line holds there too
// (x·acos(ax)² is real for ax > 1 through acos ax = ±i·acosh ax). Where f is
// not real the point lies on a branch cut of f itself (acos u for u > 1,
// √(1/x) for x < 0), whose values are a convention of the principal branch
// that no antiderivative need follow: it does not compare.
Agreement value_through_complex(ExprId dF, ExprId f, ExprId x, const F64Bindings& at, const ExprPool& pool,
                                bool& f_real) {
  const ComplexPoint z = point_above_axis(at, x);
  const auto b = complex_value(f, z, pool);
  if (!b) return Agreement::Unknown;
  f_real = !(std::fabs(b->imag()) > kRealTolerance * (std::abs(*b) + 1.0));
  if (!f_real) return Agreement::Unknown;
  const auto a = complex_value(dF, z, pool);
  if (!a) return Agreement::Unknown;
  return agree(*a, *b) ? Agreement::Agree : Agreement::Disagree;
}

}  // namespace

bool samples_agree(double a, double b) {
  const double tolerance = (std::max(std::fabs(a), std::fabs(b)) + 1.0) * kRelativeTolerance;
  return !(std::fabs(a - b) > tolerance);
}

bool derivative_matches_exactly(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  if (has_non_finite_constant(F, pool) || has_non_finite_constant(f, pool)) return false;
  auto d = derivative_of(F, x, pool);
  if (!d) return false;
  const ExprId s = *d;
  const ExprId residual = pool.add({s, pool.mul({pool.integer(BigInt::from_i64(-1)), f})});
  const ExprId r = simplify(residual, pool).value;
  const ExprId zero = pool.integer(BigInt::from_i64(0));
  if (r == zero) return true;
  // The simplifier keeps x^(3/2)·x^(−1), sqrt(x) and x^(1/2), and (3/2)^(−1)
  // apart; the same residual with those read alike.
  return simplify(power_normal_form(r, pool), pool).value == zero;
}

namespace {

// The interval an answer's steps confine x to: x + c > 0 and c − x > 0 for
// constants c; the whole line when they state none.
struct RealInterval {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool bounded() const { return std::isfinite(lo) || std::isfinite(hi); }
  bool contains(double t) const { return lo < t && t < hi; }
};

RealInterval interval_of_steps(std::span<const RewriteStep> steps, ExprId x, ExprPool& pool) {
  RealInterval on;
  for (const RewriteStep& step : steps)
    for (const SideCondition& c : step.side_conditions) {
      if (c.kind != SideCondition::Kind::Positive) continue;
      // e = s·x + c with s = ±1, read from e at 0, 1 and 2.
      const auto value = [&](double t) {
        F64Bindings at;
        at.emplace(x, t);
        return try_eval_f64(c.expr, at, pool);
      };
      const auto at0 = value(0.0), at1 = value(1.0), at2 = value(2.0);
      if (!at0 || !at1 || !at2 || !std::isfinite(*at0)) continue;
      const double slope = *at1 - *at0;
      if (std::fabs(*at2 - *at1 - slope) > 1e-12 || std::fabs(std::fabs(slope) - 1) > 1e-12) continue;
      if (slope > 0) on.lo = std::max(on.lo, -*at0);
      else on.hi = std::min(on.hi, *at0);
    }
  return on;
}

// Points inside a bounded interval, for one the fixed samples miss.
std::vector<double> interior_points(const RealInterval& on) {
  std::vector<double> out;
  constexpr std::array<double, 4> kFractions = {0.1371, 0.3719, 0.6173, 0.8317};
  for (const double u : kFractions) {
    if (std::isfinite(on.lo) && std::isfinite(on.hi)) out.push_back(on.lo + u * (on.hi - on.lo));
    else if (std::isfinite(on.lo)) out.push_back(on.lo + 4 * u);
    else out.push_back(on.hi - 4 * u);
  }
  return out;
}

// Points inside the stretches where a polynomial radicand of f (rational
// coefficients) is positive: an integrand real only between −2 and −1
// (√(−x² − 3x − 2)) meets none of the fixed points but one.
std::vector<double> real_stretch_points(ExprId f, ExprId x, ExprPool& pool) {
  constexpr std::size_t kMaxRadicands = 4;
  constexpr int64_t kMaxDegree = 16;
  std::vector<ExprId> roots;
  by_parts::collect_dependent_sqrts(f, x, pool, roots);
  std::vector<double> out;
  for (std::size_t i = 0; i < roots.size() && i < kMaxRadicands; ++i) {
    const ExprId g = std::get<node::Func>(pool.node(roots[i])).args[0];
    const std::optional<QPoly> p = expr_to_qpoly(simplify_expanded(g, pool).value, x, pool);
    if (!p || qpoly_degree(*p) < 1 || qpoly_degree(*p) > kMaxDegree) continue;
    auto isolated = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(*p), x));
    if (!isolated) continue;
    std::vector<double> ends;
    for (const RootInterval& r : *isolated) ends.push_back((r.lo.get_d() + r.hi.get_d()) / 2);
    std::vector<double> candidates;
    if (ends.empty()) continue;
    candidates.push_back(ends.front() - 0.4137);
    for (std::size_t j = 0; j + 1 < ends.size(); ++j) candidates.push_back((ends[j] + ends[j + 1]) / 2);
    candidates.push_back(ends.back() + 0.4137);
    for (const double t : candidates)
      if (sgn(qpoly_eval(*p, mpq_class(t))) > 0) out.push_back(t);
  }
  return out;
}

Verdict verify_on(ExprId F, ExprId f, ExprId x, ExprPool& pool, const RealInterval& on) {
  if (has_non_finite_constant(F, pool) || has_non_finite_constant(f, pool)) return Verdict::Rejected;
  if (has_zero_divisor(F, x, pool)) return Verdict::Rejected;
  // Differentiation takes numeric exponents only: x^(y+1) and 2^x are
  // compared as exp((y + 1)·log x) and exp(x·log 2), their definitions; f is
  // read the same way so that the exact test sees like forms.
  F = powers_as_exponentials(F, x, pool);
  f = powers_as_exponentials(f, x, pool);
  if (derivative_matches_exactly(F, f, x, pool)) return Verdict::Exact;
  auto d = derivative_of(F, x, pool);
  if (!d) return Verdict::Rejected;
  const ExprId dF = *d;
  absl::flat_hash_set<ExprId> symbol_set;
  collect_symbols(dF, pool, symbol_set);
  collect_symbols(f, pool, symbol_set);
  symbol_set.erase(x);
  // pi is π and I is i, numbers: never sampled as parameters. With i the
  // values are complex, compared at each point with i put in.
  const ExprId pi = pi_symbol(pool), unit = pool.imaginary_unit();
  const bool with_pi = symbol_set.erase(pi) > 0;
  const bool with_i = symbol_set.erase(unit) > 0;
  std::vector<ExprId> parameters(symbol_set.begin(), symbol_set.end());
  std::ranges::sort(parameters);
  int count = 0;
  // Real points where F′ and f agreed in binary64, for the exact look below.
  std::vector<F64Bindings> agreeing;
  // Whether f had a real value at every real sample point.
  bool real_everywhere = true;
  std::size_t sample = 0;
  const auto bindings_at = [&](double t) {
    F64Bindings at;
    at.emplace(x, t);
    if (with_pi) at.emplace(pi, std::numbers::pi);
    for (std::size_t j = 0; j < parameters.size(); ++j)
      at.emplace(parameters[j], admitted(parameters[j], kParameterValues[(sample + 2 * j) % kParameterValues.size()], pool));
    ++sample;
    return at;
  };
  const std::vector<double> interior = on.bounded() ? interior_points(on) : std::vector<double>{};
  std::vector<double> stretches;  // made only when the tiers before leave too few real samples
  for (int tier_index = 0; tier_index < 5; ++tier_index) {
    // The far points only where the near ones leave too few real samples.
    if (count >= kMinAgreeingPoints) break;
    if (tier_index == 4) stretches = real_stretch_points(f, x, pool);
    const std::array<std::span<const double>, 5> tiers = {kPositivePoints, kFarPoints, kFarthestPoints, interior,
                                                          stretches};
    const std::span<const double> tier = tiers[std::size_t(tier_index)];
    // Interior and stretch points are taken as they are, once.
    const bool as_is = tier_index >= 3;
    for (const double sign : {1.0, -1.0}) {
      for (const double p : tier) {
        if (as_is && sign < 0) break;
        const double t = as_is ? p : sign * p;
        if (!on.contains(t)) continue;
        const F64Bindings at = bindings_at(t);
        if (with_i) {
          const ComplexPoint z = with_unit(at, unit);
          const auto b = complex_value(f, z, pool);
          const auto a = b ? complex_value(dF, z, pool) : std::nullopt;
          real_everywhere = false;
          if (!a) continue;
          if (!agree(*a, *b)) return Verdict::Rejected;
          ++count;
          continue;
        }
        const std::optional<double> a = try_eval_f64(dF, at, pool);
        const std::optional<double> b = try_eval_f64(f, at, pool);
        Agreement outcome = Agreement::Unknown;
        bool f_real = b && std::isfinite(*b);
        if (f_real && a && std::isfinite(*a)) {
          outcome = samples_agree(*a, *b) ? Agreement::Agree : Agreement::Disagree;
          // Doubles may have lost the value to cancellation (a polynomial of
          // high degree written with shared parts against its expansion):
          // a disagreement stands unless balls show the two agree.
          if (outcome == Agreement::Disagree && ball_agreement(dF, f, at, pool) == Agreement::Agree)
            outcome = Agreement::Agree;
        } else {
          // Overflow in binary64 first, then values reached through complex parts.
          outcome = ball_agreement(dF, f, at, pool);
          if (outcome != Agreement::Unknown) f_real = true;
          else outcome = value_through_complex(dF, f, x, at, pool, f_real);
        }
        real_everywhere = real_everywhere && f_real;
        if (outcome == Agreement::Disagree) return Verdict::Rejected;
        if (outcome == Agreement::Agree) {
          ++count;
          if (f_real && a && b && std::isfinite(*a) && std::isfinite(*b)) agreeing.push_back(at);
          continue;
        }
        if (!b || !std::isfinite(*b) || !a) continue;
        // A NaN with parameters present: the candidate is not real for this
        // choice of their signs (√(a·b) with a·b < 0), so the point does not
        // compare; an infinity is a pole of F' where f is finite.
        if (std::isnan(*a) && !parameters.empty()) continue;
        return Verdict::Rejected;
      }
    }
  }
  if (count < kMinAgreeingPoints) return Verdict::Rejected;
  // Numbers no double holds are compared exactly at two of the points.
  if (parameters.empty() && (holds_inexact_number(dF, x, pool) || holds_inexact_number(f, x, pool))) {
    for (std::size_t i = 0; i < std::min<std::size_t>(agreeing.size(), 2); ++i)
      if (residual_shown_nonzero(dF, f, agreeing[i], pool)) return Verdict::Rejected;
  }
  // An answer stated for an interval says nothing off it.
  if (on.bounded()) return Verdict::Numeric;
  // Off the axis the points stand in for the parts of the line where f has
  // no real value. Where it has one at every sample the line itself was
  // compared throughout, and f may well differ from F′ off it: √(p²) is p
  // on the line when p > 0 there, and −p off it where Re p < 0.
  if (real_everywhere) return Verdict::Numeric;
  // Off the axis only a disagreement counts: many integrands have no complex
  // value here (abs, sign, calls without one), and those points are skipped.
  // The parameters are positive here: a form such as asin(x/√a) for
  // 1/√(a − x²) holds on the whole real line for either sign of a, but for
  // a < 0 not off it. Their signs are tried on the real line above.
  for (const std::complex<double> z : kComplexPoints) {
    ComplexPoint at;
    for (std::size_t j = 0; j < parameters.size(); ++j)
      at.emplace(parameters[j], std::fabs(kParameterValues[(sample + 2 * j) % kParameterValues.size()]));
    ++sample;
    at.emplace(x, z);
    if (with_pi) at.emplace(pi, std::complex<double>{std::numbers::pi, 0});
    if (with_i) at.emplace(unit, std::complex<double>{0, 1});
    const auto b = complex_value(f, at, pool);
    if (!b) continue;
    const auto a = complex_value(dF, at, pool);
    if (a && !agree(*a, *b)) return Verdict::Rejected;
  }
  return Verdict::Numeric;
}

}  // namespace

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  return verify_on(F, f, x, pool, RealInterval{});
}

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::span<const RewriteStep> steps) {
  return verify_on(F, f, x, pool, interval_of_steps(steps, x, pool));
}

}  // namespace quorvane
