#include "definite/numeric_scans.hpp"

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
#include "definite/parameter_samples.hpp"
#include "definite/real_line_helpers.hpp"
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

// The bound's finite value with pi bound.
std::optional<double> finite_bound(ExprId e, ExprPool& pool) {
  if (auto v = finite_value_f64(e, pool)) return v;
  auto v = eval_with_pi(e, pool);
  return v;
}

}  // namespace

std::string exponent_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return tidy_exponent(std::string(buf, r.ptr));
}

std::string exponent_text3(double d) { return tidy_exponent(fmt::format("{:.3e}", d)); }

std::optional<std::string> find_blow_up(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                        const F64Bindings& bindings0) {
  // A polynomial is bounded on a bounded interval, however large its values.
  if (is_polynomial_in(f, x, pool)) return std::nullopt;
  auto va = finite_bound(a, pool), vb = finite_bound(b, pool);
  if (!va || !vb) return std::nullopt;
  const double lo = std::min(*va, *vb), hi = std::max(*va, *vb), w = hi - lo;
  if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
  const double delta = 0.001 * w, lo2 = lo + delta, hi2 = hi - delta;
  if (hi2 <= lo2) return std::nullopt;
  F64Bindings bindings = bindings0;
  for (auto& [k, v] : constant_bindings(pool)) bindings.emplace(k, v);
  double h = (hi2 - lo2) / 257, best = 0, best_x = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> seen;
  for (int i = 0; i <= 256; ++i) {
    budget_poll();
    const double xi = lo2 + (i + 0.5) * (hi2 - lo2) / 257;
    auto v = value_at(f, x, xi, bindings, pool);
    if (!v) continue;
    seen.push_back(std::fabs(*v));
    if (std::fabs(*v) > best) {
      best = std::fabs(*v);
      best_x = xi;
    }
  }
  if (seen.empty() || std::isnan(best_x) || best <= 0) return std::nullopt;
  std::sort(seen.begin(), seen.end());
  const double median = std::max(seen[seen.size() / 2], std::numeric_limits<double>::min());
  for (int round = 0; round < 60; ++round) {
    budget_poll();
    const double l = std::max(best_x - h, lo2), r = std::min(best_x + h, hi2);
    if (r <= l) break;
    h = (r - l) / 6;
    if (h <= 0) break;
    for (int j = 1; j <= 5; ++j) {
      auto v = value_at(f, x, l + j * h, bindings, pool);
      if (v && std::fabs(*v) > best) {
        best = std::fabs(*v);
        best_x = l + j * h;
      }
    }
  }
  if (!(best > 1e13 && best > 1e12 * median)) return std::nullopt;
  // The claim is confirmed before it is given: a rigorous bound on the whole
  // interval, its ends included (widened past their rounding: π/2 as a double
  // lies below the pole of tan), refutes it.
  const double out_lo = lo - (std::fabs(lo) + 1) * 1e-14, out_hi = hi + (std::fabs(hi) + 1) * 1e-14;
  if (bounded_by_balls(f, x, out_lo, out_hi, bindings, pool)) return std::nullopt;
  return fmt::format(
      "improper integral: the integrand blows up at {} ≈ {}, strictly inside the interval of integration [{}, {}] "
      "(|integrand| exceeds {} there). The fundamental-theorem difference F(b) - F(a) is not the value of this "
      "integral — it diverges, or converges only as a principal value",
      message_text(pool, x), f64_text(best_x), f64_text(lo), f64_text(hi), exponent_text(best));
}

std::optional<std::string> parameter_sweep(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  std::vector<ExprId> params;
  collect_parameters(f, x, pool.pos_infinity(), pool, params);
  std::erase_if(params, [&](ExprId s) {
    const auto* sym = std::get_if<node::Symbol>(&pool.node(s));
    return sym && sym->name == "pi";
  });
  if (params.empty() || params.size() > 4) return std::nullopt;
  auto va = finite_bound(a, pool), vb = finite_bound(b, pool);
  if (!va || !vb) return std::nullopt;
  const double lo = std::min(*va, *vb), hi = std::max(*va, *vb);
  const double samples[] = {lo + 0.137 * (hi - lo), lo + 0.371 * (hi - lo), lo + 0.613 * (hi - lo),
                            lo + 0.859 * (hi - lo), -2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71};
  // Only values the parameter's declared domain admits: a blow-up at y = −0.43
  // says nothing about y declared positive. A finite double is an exact
  // rational, so the exact rule sees the sample unrounded (GMP aborts on an
  // infinite one, which a huge interval can give).
  auto admitted = [&](ExprId s, double v) -> std::optional<double> {
    if (!std::isfinite(v)) return std::nullopt;
    const auto exact = admitted_value(s, mpq_class(v), pool);
    if (!exact) return std::nullopt;
    return rational_to_f64(*exact);
  };
  for (size_t i = 0; i < params.size(); ++i) {
    for (double sample : samples) {
      const std::optional<double> v = admitted(params[i], sample);
      if (!v) continue;
      F64Bindings bind;
      for (size_t j = 0; j < params.size(); ++j) bind[params[j]] = j == i ? *v : *admitted(params[j], 1.07);
      auto text = find_blow_up(f, x, a, b, pool, bind);
      if (!text) continue;
      std::string pairs, names;
      for (size_t j = 0; j < params.size(); ++j) {
        if (j) {
          pairs += ", ";
          names += ", ";
        }
        pairs += message_text(pool, params[j]) + " = " + f64_text(bind[params[j]]);
        names += message_text(pool, params[j]);
      }
      return fmt::format(
          "{}. This holds at {}; the answer would be returned for every value of {}, so it is refused rather than "
          "stated without the side condition that keeps the pole outside [{}, {}]",
          *text, pairs, names, f64_text(lo), f64_text(hi));
    }
  }
  return std::nullopt;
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
  auto ratio = [&](double l, double r) -> std::optional<double> {
    auto fl = value_at(big_f, x, l, consts, pool), fr = value_at(big_f, x, r, consts, pool);
    if (!fl || !fr) return std::nullopt;
    const double jump = std::fabs(*fr - *fl);
    if (!std::isfinite(jump)) return std::nullopt;
    const std::optional<double> bound = bound_on(l, r);
    if (!bound) return std::nullopt;
    return jump / *bound;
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
  for (int round = 0; round < 50; ++round) {
    budget_poll();
    double mid = 0.5 * (bl + br);
    // The midpoint may be the very point where F has no value, a pole of the
    // argument of cbrt(1/(x − 1)) at a bracket symmetric about it: the
    // bracket is split off-centre there instead.
    if (!value_at(big_f, x, mid, consts, pool)) mid = bl + 0.381966 * (br - bl);
    if (mid <= bl || br <= mid) break;
    auto q1 = ratio(bl, mid), q2 = ratio(mid, br);
    if (q1 && (!q2 || *q1 >= *q2)) br = mid;
    else if (q2) bl = mid;
    else break;
    auto q = ratio(bl, br);
    if (!q) break;
    best = std::max(best, *q);
  }
  if (!(best > 1e6)) return std::nullopt;
  // The claim is confirmed before it is given: where F cancels
  // (x − log(e^(800x) + 1)/800) rounding in doubles fakes an increment that
  // balls at the bracket's ends do not show. An F without balls keeps it.
  if (const std::optional<double> bound = bound_on(bl, br)) {
    BallProbe probe(x, consts, pool);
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
