#include "definite/placement/numeric_scans.hpp"

#include "base/decimal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <limits>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "eval/interval_eval.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {


std::optional<double> value_at(ExprId e, ExprId x, double at, F64Bindings bindings, const ExprPool& pool) {
  bindings[x] = at;
  auto v = try_eval_f64(e, bindings, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Ball values of an expression over pieces of the x-axis, the parameters at
// their double values. Balls, with their wide exponents, tell a pole from a
// value past the double range ((x + 1)^4096 beyond x ≈ 0.19 overflows), which
// the double scans cannot.
class BallProbe {
 public:
  static constexpr uint32_t kPrec = 128;

  BallProbe(ExprId x, const F64Bindings& bindings, ExprPool& pool)
      : x_(x), pool_(pool), env_(kPrec), end_l_(kPrec), end_h_(kPrec) {
    const ExprId pi = pi_symbol(pool);
    for (const auto& [s, v] : bindings)
      if (s != x && s != pi) env_.bind(s, ArbBall::exact(kPrec, v));
    env_.bind(pi, ArbBall::pi(kPrec));
  }

  // e's finite ball for x over [l, h], or none; the ball holds both ends
  // exactly, so that no point between two pieces escapes a cover.
  std::optional<ArbBall> ball_on(ExprId e, double l, double h) {
    mpfr_set_d(end_l_.get(), l, MPFR_RNDD);
    mpfr_set_d(end_h_.get(), h, MPFR_RNDU);
    env_.bind(x_, ArbBall::from_endpoints(end_l_.get(), end_h_.get(), kPrec));
    std::optional<ArbBall> r = interval_eval(env_, e, pool_);
    if (r && mpfr_number_p(r->mag_upper().get()) == 0) r.reset();
    return r;
  }
  bool finite_on(ExprId e, double l, double h) { return ball_on(e, l, h).has_value(); }

  // A lower bound of |e(h) − e(l)|, when both have finite balls.
  std::optional<double> increment_lower(ExprId e, double l, double h) {
    const std::optional<ArbBall> at_l = ball_on(e, l, l), at_h = ball_on(e, h, h);
    if (!at_l || !at_h) return std::nullopt;
    return mpfr_get_d(ArbBall::sub(*at_h, *at_l).mig_lower().get(), MPFR_RNDD);
  }

 private:
  ExprId x_;
  ExprPool& pool_;
  IntervalEnv env_;
  Mpfr end_l_, end_h_;
};

// Whether balls show f bounded on [lo, hi]: every piece of a cover, bisected
// where needed, has a finite enclosure. False when f has no ball, or a piece
// shrinks to a point without one (a pole lies there).
bool bounded_by_balls(ExprId f, ExprId x, double lo, double hi, const F64Bindings& bindings, ExprPool& pool) {
  constexpr size_t kMaxPieces = 4096;
  BallProbe probe(x, bindings, pool);
  // A function balls cannot evaluate at a point is not bisected in vain.
  if (!probe.finite_on(f, lo, lo)) return false;
  std::vector<std::pair<double, double>> stack{{lo, hi}};
  for (size_t pieces = 0; !stack.empty(); ++pieces) {
    budget_poll();
    const auto [l, h] = stack.back();
    stack.pop_back();
    if (probe.finite_on(f, l, h)) continue;
    if (pieces > kMaxPieces || !(h - l > 1e-9 * (1 + std::fabs(l)))) return false;
    const double m = 0.5 * (l + h);
    stack.push_back({m, h});
    stack.push_back({l, m});
  }
  return true;
}

}  // namespace

std::string exponent_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return tidy_exponent(std::string(buf, r.ptr));
}

std::string exponent_text3(double d) { return tidy_exponent(fmt::format("{:.3e}", d)); }

bool bounded_between(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  IntervalEnv env(BallProbe::kPrec);
  env.bind(pi_symbol(pool), ArbBall::pi(BallProbe::kPrec));
  const std::optional<ArbBall> ba = interval_eval(env, a, pool), bb = interval_eval(env, b, pool);
  if (!ba || !bb) return false;
  // The outward-rounded ends of both balls: π/2 as a double lies below the pole of tan.
  const double lo = std::min(ba->lower_f64(), bb->lower_f64()), hi = std::max(ba->upper_f64(), bb->upper_f64());
  if (!(lo <= hi) || !std::isfinite(hi - lo)) return false;
  return bounded_by_balls(f, x, lo, hi, constant_bindings(pool), pool);
}

bool finite_at(ExprId e, ExprId x, ExprId c, ExprPool& pool) {
  IntervalEnv env(BallProbe::kPrec);
  env.bind(pi_symbol(pool), ArbBall::pi(BallProbe::kPrec));
  const std::optional<ArbBall> at = interval_eval(env, c, pool);
  if (!at) return false;
  env.bind(x, *at);
  const std::optional<ArbBall> v = interval_eval(env, e, pool);
  return v && mpfr_number_p(v->mag_upper().get()) != 0;
}

std::optional<std::string> find_undefined_stretch(ExprId big_f, ExprId f, ExprId x, ExprPool& pool, double lo,
                                                  double hi) {
  const F64Bindings consts = constant_bindings(pool);
  BallProbe probe(x, consts, pool);
  // A value past the double range is no hole in F: its ball is finite.
  auto undefined_at = [&](double x0) {
    F64Bindings b = consts;
    b[x] = x0;
    auto fv = eval_f64(f, pool, b);
    if (!fv || !std::isfinite(*fv)) return false;
    auto big = evaluate_f64(big_f, pool, b);
    return !big &&
           (std::holds_alternative<EvalError::NonFinite>(big.error().kind) ||
            std::holds_alternative<EvalError::DivisionByZero>(big.error().kind)) &&
           !probe.finite_on(big_f, x0, x0);
  };
  int run = 0;
  double prev = lo;
  for (int c = 0; c <= 257; ++c) {
    budget_poll();
    const double xc = lo + c * (hi - lo) / 257;
    if (undefined_at(xc)) {
      ++run;
      if (run >= 2 && undefined_at(0.5 * (prev + xc)))
        return fmt::format(
            "improper application of the fundamental theorem: the antiderivative {} is undefined across [{}, {}] ⊆ "
            "[{}, {}], where the integrand {} is an ordinary finite real. F is therefore not continuous on the "
            "interval of integration, and F(b) - F(a) is not the value of this integral",
            message_text(pool, big_f), f64_text(prev), f64_text(xc), f64_text(lo), f64_text(hi), message_text(pool, f));
    } else {
      run = 0;
    }
    prev = xc;
  }
  return std::nullopt;
}

std::optional<Jump> find_jump(ExprId big_f, ExprId f, ExprId x, ExprPool& pool, double lo, double hi) {
  const F64Bindings consts = constant_bindings(pool);
  // |r − l| times the largest sampled |f|: F's increment by the mean-value bound.
  auto bound_on = [&](double l, double r) -> std::optional<double> {
    double m = -1;
    for (int j = 0; j <= 8; ++j)
      if (auto v = value_at(f, x, l + j * (r - l) / 8, consts, pool)) m = std::max(m, std::fabs(*v));
    if (m < 0) return std::nullopt;
    const double bound = std::fabs(r - l) * m;
    if (!(bound > 0) || !std::isfinite(bound)) return std::nullopt;
    return bound;
  };
  // F's increment over [l, r] against that bound, F read by `value`.
  auto ratio_by = [&](auto&& value, double l, double r) -> std::optional<double> {
    auto fl = value(l), fr = value(r);
    if (!fl || !fr) return std::nullopt;
    const double jump = std::fabs(*fr - *fl);
    if (!std::isfinite(jump)) return std::nullopt;
    const std::optional<double> bound = bound_on(l, r);
    if (!bound) return std::nullopt;
    return jump / *bound;
  };
  auto ratio = [&](double l, double r) {
    return ratio_by([&](double t) { return value_at(big_f, x, t, consts, pool); }, l, r);
  };
  const double w = hi - lo;
  double best = 0, bl = 0, br = 0;
  bool found = false;
  for (int i = 0; i <= 256; ++i) {
    budget_poll();
    const double l = lo + i * w / 257, r = lo + (i + 1) * w / 257;
    auto q = ratio(l, r);
    if (q && *q > best) {
      best = *q;
      bl = l;
      br = r;
      found = true;
    }
  }
  if (!found || best < 2) return std::nullopt;
  // The bracket is narrowed on F's balls: near a double root of a radicand
  // (√(x⁴ − 2x² + 1) at 1) the doubles of F are rounding noise larger than the
  // integrand's bound, and a halving by them would follow the noise off the
  // jump. Where f has no double to bound a half by, the half where F moves
  // more is kept.
  BallProbe probe(x, consts, pool);
  auto precise = [&](double t) -> std::optional<double> {
    if (const std::optional<ArbBall> b = probe.ball_on(big_f, t, t)) return b->mid_f64();
    return value_at(big_f, x, t, consts, pool);
  };
  auto increment = [&](double l, double r) -> std::optional<double> {
    const auto fl = precise(l), fr = precise(r);
    if (!fl || !fr || !std::isfinite(*fr - *fl)) return std::nullopt;
    return std::fabs(*fr - *fl);
  };
  for (int round = 0; round < 50; ++round) {
    budget_poll();
    double mid = 0.5 * (bl + br);
    // The midpoint may be the very point where F has no value, a pole of the
    // argument of cbrt(1/(x − 1)) at a bracket symmetric about it: the
    // bracket is split off-centre there instead.
    if (!precise(mid)) mid = bl + 0.381966 * (br - bl);
    if (mid <= bl || br <= mid) break;
    auto q1 = ratio_by(precise, bl, mid), q2 = ratio_by(precise, mid, br);
    if (!q1 || !q2) {
      q1 = increment(bl, mid);
      q2 = increment(mid, br);
    }
    if (q1 && (!q2 || *q1 >= *q2)) br = mid;
    else if (q2) bl = mid;
    else break;
    if (auto q = ratio_by(precise, bl, br)) best = std::max(best, *q);
  }
  if (!(best > 1e6)) return std::nullopt;
  // The claim is confirmed before it is given: where F cancels
  // (x − log(e^(800x) + 1)/800) rounding in doubles fakes an increment that
  // balls at the bracket's ends do not show. An F without balls keeps it.
  if (const std::optional<double> bound = bound_on(bl, br)) {
    if (const auto step = probe.increment_lower(big_f, bl, br); step && *step <= 8 * *bound) return std::nullopt;
  }
  return Jump{0.5 * (bl + br), fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} is discontinuous at {} ≈ {}, strictly "
      "inside [{}, {}] (its increment there exceeds the integrand's own bound by a factor of {}, and grows as the "
      "bracket shrinks). F(b) - F(a) therefore skips the jump and is not the value of this integral",
      message_text(pool, big_f), message_text(pool, x), f64_text(0.5 * (bl + br)), f64_text(lo), f64_text(hi),
      exponent_text3(best))};
}

}  // namespace quorvane
