#include "definite/driver/definite.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "definite/ends/bound_limit.hpp"
#include "definite/placement/bound_placement.hpp"
#include "definite/ends/bound_values.hpp"
#include "simplify/complex_parts.hpp"
#include "simplify/condition_feasibility.hpp"
#include "definite/placement/continuity.hpp"
#include "definite/routes/full_period.hpp"
#include "definite/routes/full_period_exponential.hpp"
#include "definite/routes/half_line.hpp"
#include "definite/pieces/joined_roots.hpp"
#include "definite/placement/jump_placement.hpp"
#include "definite/placement/numeric_scans.hpp"
#include "definite/pieces/off_the_line.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/placement/pole_scan.hpp"
#include "definite/conditions/readable_conditions.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "definite/pieces/removable_factors.hpp"
#include "definite/routes/residue_route.hpp"
#include "definite/checks/sampled_check.hpp"
#include "definite/pieces/sign_split.hpp"
#include "definite/routes/symmetric_half_line.hpp"
#include "definite/checks/value_check.hpp"
#include "definite/conditions/value_conditions.hpp"
#include "calculus/limit.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/expr/predicates.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

IntegrationError refuse(std::string text) { return IntegrationError::not_implemented(std::move(text)); }

// A bound's double: its value, or for a constant whose double is not finite
// (2 − 1/(e¹⁰⁰⁰ + 1) evaluates as inf/inf, an exact zero written with logs of
// a number 10⁻³² from 0 as NaN) the middle of its refined ball. Only scans
// read it; every placement against the bound is exact.
std::optional<double> numeric_bound(ExprId e, ExprPool& pool) {
  if (auto v = bound_value_f64(e, pool)) return v;
  if (auto v = eval_with_pi(e, pool)) return v;
  if (is_infinite(e, pool) || !is_number_constant(e, pool)) return std::nullopt;
  // The ball is refined past precisions where a part of it has none (log of
  // a ball holding 0) until its radius is below 2^-60 of its middle.
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    const std::optional<ArbBall> v = interval_eval(constant_env(pool, prec), e, pool);
    if (!v || !mpfr_number_p(v->mid.get()) || !mpfr_number_p(v->rad.get())) continue;
    Mpfr tight(64);
    mpfr_abs(tight.get(), v->mid.get(), MPFR_RNDD);
    mpfr_mul_2si(tight.get(), tight.get(), -60, MPFR_RNDD);
    const double mid = v->mid_f64();
    if (std::isfinite(mid) && (mpfr_cmp(v->rad.get(), tight.get()) <= 0 || mpfr_cmp_ui_2exp(v->rad.get(), 1, -200) <= 0))
      return mid;
  }
  return std::nullopt;
}

std::optional<double> finite_bound(ExprId e, ExprPool& pool) {
  if (is_infinite(e, pool)) return std::nullopt;
  return numeric_bound(e, pool);
}

std::expected<ExprId, IntegrationError> value_at_bound(ExprId big_f, ExprId x, ExprId bound, ExprPool& pool,
                                                      std::vector<SideCondition>& conditions) {
  if (is_infinite(bound, pool)) {
    // The antiderivative's value at an infinite bound is its limit there.
    auto lim = limit_at_bound(big_f, x, bound, LimitDirection::TwoSided, pool);
    if (lim) {
      for (const SideCondition& sc : lim->conditions) add_fact_once(conditions, sc);
      return lim->value;
    }
    return std::unexpected(refuse(fmt::format(
        "improper integral with an infinite bound: lim_{{{}→{}}} {} was not established ({}), so the "
        "antiderivative's value there is unknown",
        message_text(pool, x), message_text(pool, bound), message_text(pool, big_f), lim.error())));
  }
  const ExprId v = subs(big_f, SubsMap{{x, bound}}, pool);
  if (depends_on(bound, x, pool) || !depends_on(v, x, pool)) return v;
  return std::unexpected(refuse(fmt::format(
      "the antiderivative {} could not be evaluated at {} = {}: the substituted value {} still depends on {}, so "
      "F(b) - F(a) would cancel to a finite-looking but meaningless number",
      message_text(pool, big_f), message_text(pool, x), message_text(pool, bound), message_text(pool, v),
      message_text(pool, x))));
}

// Whether f has a finite complex value at x = v: a value off the real line
// (√x·√(x − 1) at −2, exp(log x) at −1) is no singularity.
bool finite_off_the_line(ExprId f, ExprId x, double v, ExprPool& pool) {
  ComplexBindings at{{x, ComplexF64{v, 0}}};
  for (const auto& [s, value] : constant_bindings(pool)) at.emplace(s, ComplexF64{value, 0});
  return evaluate_complex(f, pool, at).has_value();
}

// The finite bounds at which the integrand itself is infinite or undefined,
// each once: those a singular point was placed on exactly (`placed`), and
// those where its double value is not finite, nor a finite complex number, a
// first look at the parts the placement did not locate. F's value there is a
// one-sided limit, not a substitution.
std::vector<ExprId> singular_endpoints(ExprId f, ExprId x, ExprId a, ExprId b, const std::vector<ExprId>& placed,
                                       ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId e : {a, b}) {
    if (is_infinite(e, pool) || std::ranges::find(out, e) != out.end()) continue;
    if (std::ranges::find(placed, e) != placed.end()) {
      out.push_back(e);
      continue;
    }
    auto v = eval_with_pi(e, pool);
    if (!v) continue;
    F64Bindings at = constant_bindings(pool);
    at[x] = *v;
    auto fv = evaluate_f64(f, pool, at);
    if (!fv && (std::holds_alternative<EvalError::DivisionByZero>(fv.error().kind) ||
                (std::holds_alternative<EvalError::NonFinite>(fv.error().kind) &&
                 !finite_off_the_line(f, x, *v, pool))))
      out.push_back(e);
  }
  return out;
}

IntegrationError endpoint_undecided(ExprId f, ExprId big_f, ExprId x, ExprId at, ExprId d, const ExprPool& pool) {
  return refuse(fmt::format(
      "improper integral undecided: the integrand {} is singular at the endpoint {} = {}, where the antiderivative "
      "{} has no value by substitution (the difference came out as {}); its one-sided limit there is not computed "
      "in this build, so whether the integral converges was not decided",
      message_text(pool, f), message_text(pool, x), message_text(pool, at), message_text(pool, big_f), message_text(pool, d)));
}

// Whether u is exactly 0 at x = c.
bool vanishes_at(ExprId u, ExprId x, ExprId c, ExprPool& pool) {
  const ExprId at = simplify(subs(u, SubsMap{{x, c}}, pool), pool).value;
  const auto* z = std::get_if<node::Integer>(&pool.node(at));
  return z && z->value.inner == 0;
}

// Whether some part of F is infinite or undefined at x = c although the
// integrand may be finite there (F = Ci(3x) − Ci(x) at 0, whose two infinite
// parts cancel only in the limit): F(c) is then no substitution. Parts that
// cannot be evaluated (parameters, in F or in c) are looked at for log, Ci, Ei
// or Chi of an argument that vanishes at c ((x − a)·log(a − x) at a), and for
// a power of a base that vanishes there with a symbolic exponent (x^(1 − a) at
// 0, whose value depends on its sign).
bool antiderivative_singular_at(ExprId big_f, ExprId x, ExprId c, ExprPool& pool) {
  const std::optional<double> at = eval_with_pi(c, pool);
  F64Bindings bindings{{pi_symbol(pool), std::numbers::pi}};
  if (at) bindings.emplace(x, *at);
  // One memo for the values and one for the dependence: every part is looked
  // at, and each is evaluated once.
  F64Memo values;
  absl::flat_hash_map<ExprId, bool> free_of;
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{big_f};
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second || is_free_of_rec(e, x, pool, free_of)) continue;
    if (const std::optional<double> v = at ? eval_f64_node(e, bindings, pool, values) : std::nullopt) {
      // NaN is a value off the real line (log(-1)), which substitution gives
      // exactly; only an infinite part is a singularity.
      if (std::isinf(*v)) return true;
    } else if (const auto* fn = std::get_if<node::Func>(&pool.node(e)); fn && fn->args.size() == 1) {
      const Head h = pool.head(e);
      if ((h == Head::log || h == Head::Ci || h == Head::Ei || h == Head::Chi) && vanishes_at(fn->args[0], x, c, pool))
        return true;
    } else if (const auto* p = std::get_if<node::Pow>(&pool.node(e));
               p && !is_number(pool, p->exp) && vanishes_at(p->base, x, c, pool)) {
      return true;
    }
    for_each_child(pool.node(e), Children::All, [&](ExprId k) { stack.push_back(k); });
  }
  return false;
}

// Why the constant d is no finite real number; none when it is one, by its
// double or, where a bound's exact zero makes the double NaN, by a finite
// ball refined past the cancellation.
std::optional<std::string_view> value_defect(ExprId d, ExprPool& pool) {
  const std::optional<std::string_view> reason = numeric_defect_reason(d, pool);
  if (reason && is_number_constant(d, pool) && finite_ball(d, pool)) return std::nullopt;
  return reason;
}

ExprId neg_expr_of(ExprId e, ExprPool& pool) { return pool.mul({pool.integer_i64(-1), e}); }

bool has_parameters(ExprId e, ExprId x, ExprPool& pool) { return !parameters_of({e}, x, pool).empty(); }

// Two distinct finite numeric bounds in ascending order, decided by the sign
// decider (sin 10^30 is −0.09 though its double is +0.009); none otherwise.
std::optional<std::pair<ExprId, ExprId>> ascending_bounds(ExprId a, ExprId b, ExprId x, ExprPool& pool) {
  for (const ExprId e : {a, b})
    if (is_infinite(e, pool) || has_parameters(e, x, pool)) return std::nullopt;
  const std::optional<int> order = decided_sign(pool.add({b, neg_expr_of(a, pool)}), pool);
  if (!order || *order == 0) return std::nullopt;
  return *order > 0 ? std::pair{a, b} : std::pair{b, a};
}

IntegrationError unplaced(ExprId f, ExprId x, ExprId a, ExprId b, const ExprPool& pool) {
  return refuse(fmt::format(
      "improper integral undecided: the points where the integrand {} is singular in {} were not all located, so "
      "whether one lies between the bounds [{}, {}] was not established and no value is returned",
      message_text(pool, f), message_text(pool, x), message_text(pool, a), message_text(pool, b)));
}

IntegrationResult fundamental_theorem(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  auto va = numeric_bound(a, pool), vb = numeric_bound(b, pool);
  const double lo = va && vb ? std::min(*va, *vb) : 0, hi = va && vb ? std::max(*va, *vb) : 0;
  const bool moving_bounds = has_parameters(a, x, pool) || has_parameters(b, x, pool);
  const bool parametric_integrand = has_parameters(f, x, pool);
  // The exact scan of a rational integrand's denominator, run once however
  // many of the tests below ask for it.
  std::optional<std::optional<PoleFinding>> scanned;
  auto scan = [&]() -> const std::optional<PoleFinding>& {
    if (!scanned) scanned = scan_poles(f, x, a, b, pool);
    return *scanned;
  };
  // A pole the exact scan finds; what it leaves undecided, the placement may
  // have decided (placed).
  auto pole_refusal = [&](bool placed) -> std::optional<IntegrationError> {
    const std::optional<PoleFinding>& pole = scan();
    if (!pole || (placed && pole->kind != PoleFinding::Kind::Pole)) return std::nullopt;
    if (pole->kind != PoleFinding::Kind::Pole) return refuse(pole->text);
    const std::string lo_text = va && vb ? f64_text(lo) : message_text(pool, a);
    const std::string hi_text = va && vb ? f64_text(hi) : message_text(pool, b);
    return refuse(fmt::format(
        "improper integral: the integrand has a pole at {} = {}, inside the interval of integration [{}, {}]. The "
        "integral does not converge (or converges only as a principal value), so the fundamental-theorem "
        "difference F(b) - F(a) is not its value",
        message_text(pool, x), pole->text, lo_text, hi_text));
  };
  // A rational integrand is singular only at the roots of its denominator:
  // when the exact scan places them all outside (x⁴ − x − 1, whose roots the
  // placement has no closed form for), nothing is left to locate.
  auto poles_scanned_outside = [&] {
    return expr_to_qpoly_pair(simplify(f, pool).value, x, pool) && !scan();
  };
  // Between numeric bounds (±∞ among them) a pole the exact scan finds
  // speaks first.
  // Bounds free of parameters are numbers or infinities, placed exactly
  // whether or not they have a finite double (2 − 1/(e¹⁰⁰⁰ + 1) is inf/inf).
  const bool numeric_ends = !moving_bounds;
  const bool finite_numeric = numeric_ends && va && vb && std::isfinite(lo) && std::isfinite(hi);
  if (!moving_bounds)
    if (auto refusal = pole_refusal(numeric_ends)) return *refusal;
  // The integrand's singular points are placed against the bounds, exactly
  // for numbers and infinities and against the declared domains for
  // parameters (up to an infinite bound too: 1/(x − a)² over [1, ∞) needs
  // a < 1); what the domains leave open becomes a side condition. Points that
  // could not be located leave the integral undecided, unless balls show a
  // numeric integrand finite on the whole (finite) interval.
  std::vector<SideCondition> conditions;
  std::vector<ExprId> placed_on_bounds;  // bounds a singular point sits on exactly
  bool placed = false;
  if (moving_bounds || numeric_ends || parametric_integrand) {
    const Placement where = place_singularities(f, x, a, b, pool);
    if (const auto* in = std::get_if<PlacementInside>(&where)) return refuse(in->text);
    if (const auto* clear = std::get_if<PlacementClear>(&where)) {
      conditions = clear->conditions;
      placed = !clear->on_bound;
      placed_on_bounds = clear->singular_bounds;
    } else if (moving_bounds || parametric_integrand ||
               !(poles_scanned_outside() || (finite_numeric && bounded_between(f, x, a, b, pool)))) {
      return unplaced(f, x, a, b, pool);
    }
  }
  if (moving_bounds || (numeric_ends && !placed))
    if (auto refusal = pole_refusal(placed)) return *refusal;
  // The whole line of a rational integrand: the two half lines at 0, each a
  // proper integral after its mapping.
  if (is_infinite(a, pool) && is_infinite(b, pool) && a != b) {
    const ExprId zero = pool.integer_i64(0);
    auto left = half_line_integrand(f, x, a, zero, pool);
    auto right = half_line_integrand(f, x, zero, b, pool);
    if (left && right) {
      std::vector<RewriteStep> steps;
      std::vector<ExprId> parts;
      for (auto* half : {&*left, &*right}) {
        if (auto* dv = std::get_if<HalfLineDivergent>(half)) return refuse("divergent integral: " + dv->reason);
        const auto& h = std::get<HalfLineIntegrand>(*half);
        IntegrationResult r = fundamental_theorem(h.g, h.t, zero, pool.integer_i64(1), pool);
        if (std::holds_alternative<IntegrationError>(r)) return r;
        DerivedExpr proper = std::move(std::get<DerivedExpr>(r));
        push_step(steps, RewriteStep{"half_line_substitution", f, h.g, {}});
        extend_steps(steps, std::move(proper.steps));
        parts.push_back(h.sign > 0 ? proper.value : neg_expr_of(proper.value, pool));
      }
      DerivedExpr total = simplify(pool.add(std::move(parts)), pool);
      extend_steps(steps, std::move(total.steps));
      return DerivedExpr{std::move(steps), total.value};
    }
  }
  if (auto half = half_line_integrand(f, x, a, b, pool)) {
    if (auto* dv = std::get_if<HalfLineDivergent>(&*half)) return refuse("divergent integral: " + dv->reason);
    const auto& h = std::get<HalfLineIntegrand>(*half);
    IntegrationResult r = fundamental_theorem(h.g, h.t, pool.integer_i64(0), pool.integer_i64(1), pool);
    if (std::holds_alternative<IntegrationError>(r)) return r;
    DerivedExpr proper = std::move(std::get<DerivedExpr>(r));
    const ExprId value = h.sign > 0 ? proper.value : simplify(neg_expr_of(proper.value, pool), pool).value;
    std::vector<RewriteStep> steps;
    push_step(steps, RewriteStep{"half_line_substitution", f, h.g, {}});
    extend_steps(steps, std::move(proper.steps));
    if (value != proper.value) push_step(steps, RewriteStep{"reversed_bounds", proper.value, value, {}});
    return DerivedExpr{std::move(steps), value};
  }
  // What the form of F below shows continuous between numeric bounds, the
  // jump scan has nothing to find in.
  const auto ordered = ascending_bounds(a, b, x, pool);
  auto continuous = [&](ExprId e) { return ordered && continuous_inside(e, x, ordered->first, ordered->second, pool); };
  IntegrationResult anti = integrate(f, x, pool);
  if (std::holds_alternative<IntegrationError>(anti)) return anti;
  DerivedExpr big = std::move(std::get<DerivedExpr>(anti));
  ExprId big_f = big.value;
  auto fa = finite_bound(a, pool), fb = finite_bound(b, pool);
  std::vector<ExprId> jumps, bound_jumps;  // increments inside; bounds where F itself is singular
  // The antiderivative's own conditions on the parameters: where it holds.
  std::vector<SideCondition> holds_where;
  for (const RewriteStep& st : big.steps)
    for (const SideCondition& c : st.side_conditions)
      if (is_free_of(c.expr, x, pool)) add_fact_once(holds_where, c);
  // Where F's form shows it continuous once its parameters keep its roots and
  // logarithms real, those conditions join the answer's and nothing is scanned.
  bool continuous_where_real = false;
  if (ordered && has_parameters(big_f, x, pool) && !continuous(big_f)) {
    if (auto real_where = value_conditions(big_f, holds_where, pool)) {
      std::erase_if(*real_where, [&](const SideCondition& c) { return !is_free_of(c.expr, x, pool); });
      if (continuous_inside_under(big_f, x, ordered->first, ordered->second, *real_where, pool)) {
        continuous_where_real = true;
        for (const SideCondition& c : *real_where) add_fact_once(conditions, c);
      }
    }
  }
  if (ordered && (!fa || !fb) && !continuous_where_real && !continuous(big_f))
    return refuse(fmt::format(
        "the antiderivative {} is not shown continuous between the bounds [{}, {}], and a bound has no finite double "
        "to scan its jumps against, so F(b) - F(a) is not returned",
        message_text(pool, big_f), message_text(pool, a), message_text(pool, b)));
  if (ordered && fa && fb && !continuous_where_real && !continuous(big_f)) {
    auto placed = place_jumps(big_f, f, x, ordered->first, ordered->second, std::min(*fa, *fb), std::max(*fa, *fb),
                              holds_where, pool);
    if (!placed) return refuse(placed.error());
    extend_steps(big.steps, std::move(placed->steps));
    big_f = placed->big_f;
    jumps = std::move(placed->jumps);
    bound_jumps = std::move(placed->bound_jumps);
  }
  std::vector<SideCondition> bound_conditions;
  auto at_b = value_at_bound(big_f, x, b, pool, bound_conditions);
  if (!at_b) return at_b.error();
  auto at_a = value_at_bound(big_f, x, a, pool, bound_conditions);
  if (!at_a) return at_a.error();
  // At a bound where F's trigonometric part has a pole, F's value is its
  // one-sided limit from inside the interval.
  for (ExprId c : bound_jumps) {
    const bool at_lower = c == a;
    const bool from_above = (ordered->first == a) == at_lower;
    auto lim = limit(big_f, x, at_lower ? a : b, from_above ? LimitDirection::Plus : LimitDirection::Minus, pool);
    if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
    if (!lim || has_unresolved_infinity(*lim, pool))
      return refuse(fmt::format("the antiderivative {} is singular at the bound {} = {}, where its one-sided limit "
                                "was not established",
                                message_text(pool, big_f), message_text(pool, x), message_text(pool, c)));
    (at_lower ? at_a : at_b) = *lim;
  }
  // At a finite bound where the integrand is singular the antiderivative's
  // value is its one-sided limit from inside the interval, not a substitution,
  // whether the other bound is a number or has parameters. Without that limit
  // the substituted value (log|e^x − 3| at x = log 3, which doubles read as
  // finite) says nothing; an infinite limit is a divergent integral.
  const std::vector<ExprId> singular = singular_endpoints(f, x, a, b, placed_on_bounds, pool);
  for (ExprId s : singular) {
    const bool at_lower = s == a;
    const auto dir = inward_direction(s, at_lower ? b : a, pool);
    if (!dir) continue;
    auto lim = limit_at_bound(big_f, x, s, *dir, pool);
    // Where only doubles saw the integrand non-finite (1/(x − 1/3) at the
    // float next to 1/3) and balls show it finite, the substitution stands.
    if ((!lim || has_unresolved_infinity(lim->value, pool)) && finite_at(f, x, s, pool)) continue;
    // An F continuous wherever it is finite, finite at s: its value there is
    // the limit (√(eˣ − 3) at log 3, whose exact zero the limit misses).
    if (!lim)
      if (auto value = continuous_value_at(big_f, x, s, pool)) lim = BoundLimit{*value, {}};
    if (!lim)
      return refuse(fmt::format(
          "improper integral undecided: the integrand {} is singular at the endpoint {} = {}, and the one-sided "
          "limit of the antiderivative {} there was not established ({}), so whether the integral converges was "
          "not decided",
          message_text(pool, f), message_text(pool, x), message_text(pool, s), message_text(pool, big_f),
          lim.error()));
    if (has_unresolved_infinity(lim->value, pool))
      return refuse(fmt::format(
          "divergent integral: the integrand {} is not integrable at the endpoint {} = {}, where the antiderivative "
          "{} tends to {} from inside the interval",
          message_text(pool, f), message_text(pool, x), message_text(pool, s), message_text(pool, big_f),
          message_text(pool, lim->value)));
    (at_lower ? at_a : at_b) = lim->value;
    for (const SideCondition& sc : lim->conditions) add_fact_once(bound_conditions, sc);
  }
  // Where F itself is singular at a bound the integrand is finite at (or not
  // known finite), F's value there is its one-sided limit from inside too.
  for (const bool lower : {true, false}) {
    const ExprId c = lower ? a : b;
    if (is_infinite(c, pool) || !antiderivative_singular_at(big_f, x, c, pool)) continue;
    const auto dir = inward_direction(c, lower ? b : a, pool);
    if (!dir) continue;
    auto lim = limit_at_bound(big_f, x, c, *dir, pool);
    // F's ball finite at the bound: only doubles saw it singular there.
    if ((!lim || has_unresolved_infinity(lim->value, pool)) && finite_at(big_f, x, c, pool)) continue;
    if (!lim)
      if (auto value = continuous_value_at(big_f, x, c, pool)) lim = BoundLimit{*value, {}};
    if (!lim || has_unresolved_infinity(lim->value, pool))
      return refuse(fmt::format("the antiderivative {} is singular at the bound {} = {}, where its one-sided limit "
                                "was not established",
                                message_text(pool, big_f), message_text(pool, x), message_text(pool, c)));
    (lower ? at_a : at_b) = lim->value;
    for (const SideCondition& sc : lim->conditions) add_fact_once(bound_conditions, sc);
  }
  absl::flat_hash_map<ExprId, ExprId> folded;
  std::vector<ExprId> parts{fold_exact_calls(*at_b, pool, folded),
                            pool.mul({pool.integer_i64(-1), fold_exact_calls(*at_a, pool, folded)})};
  // Going from a down to b passes the jumps the other way.
  const bool ascending = !ordered || ordered->first == a;
  for (ExprId j : jumps) parts.push_back(ascending ? pool.mul({pool.integer_i64(-1), j}) : j);
  DerivedExpr diff = simplify(pool.add(std::move(parts)), pool);
  // Values such as asin(R/R) appear only once the difference is simplified.
  if (const ExprId refolded = fold_exact_calls(diff.value, pool, folded); refolded != diff.value) {
    DerivedExpr again = simplify(refolded, pool);
    extend_steps(diff.steps, std::move(again.steps));
    diff.value = again.value;
  }
  const bool parametric = has_parameters(f, x, pool) || has_parameters(a, x, pool) || has_parameters(b, x, pool);
  if (parametric) {
    absl::flat_hash_map<ExprId, ExprId> expanded;
    if (const ExprId e = arguments_expanded(diff.value, x, pool, expanded); e != diff.value) {
      DerivedExpr again = simplify(fold_exact_calls(e, pool, folded), pool);
      extend_steps(diff.steps, std::move(again.steps));
      diff.value = again.value;
    }
  }
  const ExprId d = diff.value;
  if (!(jumps.empty() && bound_jumps.empty()) && parametric)
    if (auto defect = sampled_value_defect(d, f, x, a, b, pool, SampledCheck::Confirm)) return refuse(*defect);
  if (!(jumps.empty() && bound_jumps.empty()) && !parametric &&
      check_definite_value(d, f, x, a, b, pool) != DefiniteCheck::Enclosed)
    return refuse(fmt::format(
        "the antiderivative {} jumps inside [{}, {}]; with its jumps subtracted the difference {} was not confirmed "
        "by a quadrature enclosure of the integral, so it is not returned",
        message_text(pool, big_f), message_text(pool, a), message_text(pool, b), message_text(pool, d)));
  if (depends_on(d, x, pool))
    return refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} still depends on {}, so the endpoint values were not "
        "established; declining rather than returning it",
        message_text(pool, d), message_text(pool, x)));
  const bool defect = has_unresolved_infinity(d, pool) || (va && vb && value_defect(d, pool));
  if (defect && !singular.empty()) return endpoint_undecided(f, big_f, x, singular.front(), d, pool);
  if (has_unresolved_infinity(d, pool))
    return refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} is not finite (it contains ∞ or an unresolved pole), so "
        "the integral diverges or converges only as a principal value over [{}, {}]",
        message_text(pool, d), message_text(pool, a), message_text(pool, b)));
  if (va && vb) {
    if (auto reason = value_defect(d, pool)) {
      // A value off the real line says nothing of divergence where the
      // integrand itself leaves the real line at a bound.
      for (const ExprId c : {a, b}) {
        F64Bindings at = constant_bindings(pool);
        const double v = c == a ? *va : *vb;
        at[x] = v;
        if (!evaluate_f64(f, pool, at) && finite_off_the_line(f, x, v, pool))
          return refuse(fmt::format(
              "the integrand {} is not real at the bound {} = {} (its value there lies off the real line, or is "
              "reached only through complex intermediate values), and the difference F(b) - F(a) = {} {}; such an "
              "integrand is evaluated only where it is real",
              message_text(pool, f), message_text(pool, x), message_text(pool, c), message_text(pool, d), *reason));
      }
      return refuse(fmt::format(
          "improper integral: the fundamental-theorem difference F(b) - F(a) = {} {}, so the antiderivative is not "
          "real and finite across [{}, {}] and the FTC does not apply (the integral diverges, or converges only as "
          "a principal value)",
          message_text(pool, d), *reason, message_text(pool, a), message_text(pool, b)));
    }
  }
  // A parametric value is confirmed on instances: between a number and a
  // bound with parameters no scan looked at F at all.
  if (parametric) {
    // No quadrature encloses an integral up to +∞. Where F's form shows it
    // continuous past a + 1, the part beyond T = a + 2 is exactly
    // lim F − F(T), and the instances check the rest, F(T) − F(a), over [a, T].
    ExprId checked = d, to = b;
    if (b == pool.pos_infinity() && !is_infinite(a, pool)) {
      const ExprId t = simplify(pool.add({a, pool.integer_i64(2)}), pool).value;
      const ExprId before_t = simplify(pool.add({a, pool.integer_i64(1)}), pool).value;
      if (continuous_inside(big_f, x, before_t, b, pool)) {
        to = t;
        checked = simplify(pool.add({subs(big_f, SubsMap{{x, t}}, pool),
                                     neg_expr_of(subs(big_f, SubsMap{{x, a}}, pool), pool)}), pool).value;
      }
    }
    if (auto defect = sampled_value_defect(checked, f, x, a, to, pool, SampledCheck::Refute, conditions)) return refuse(*defect);
  }
  // Every admissible value where the answer has none, or the integral
  // diverges, is named by a side condition too; the conditions that keep the
  // integrand's singularities out of the interval already exclude some.
  if (parametric || !bound_conditions.empty()) {
    for (const SideCondition& sc : conditions) add_fact_once(bound_conditions, sc);
    auto needed = value_conditions(d, std::move(bound_conditions), pool);
    if (!needed)
      return refuse(fmt::format("the fundamental-theorem difference F(b) - F(a) = {} has no value at any value the "
                                "declared domains admit",
                                message_text(pool, d)));
    if (auto missed = uncovered_instance(d, *needed, f, x, a, b, pool)) return refuse(*missed);
    // Conditions no value meets together leave an answer that holds nowhere.
    std::vector<SideCondition> together = *needed;
    for (const SideCondition& c : holds_where) add_fact_once(together, c);
    if (!conditions_may_hold(together, pool))
      return refuse(fmt::format("the fundamental-theorem difference F(b) - F(a) = {} holds only under side conditions "
                                "that no value of the parameters meets together, so it is not returned",
                                message_text(pool, d)));
    auto stated = [&](const std::vector<RewriteStep>& log, const SideCondition& sc) {
      return std::ranges::any_of(log, [&](const RewriteStep& st) { return std::ranges::count(st.side_conditions, sc) > 0; });
    };
    for (const SideCondition& sc : *needed)
      if (!stated(big.steps, sc) && !stated(diff.steps, sc)) add_fact_once(conditions, sc);
  }
  std::vector<RewriteStep> steps = std::move(big.steps);
  push_step(steps, RewriteStep{"fundamental_theorem_of_calculus", f, d, std::move(conditions)});
  extend_steps(steps, std::move(diff.steps));
  return DerivedExpr{std::move(steps), d};
}

// The variable of integration ranges over the whole interval, whatever its
// declared domain: a variable declared positive integrated over [−b, 0] is a
// real variable there, and the domain must not keep a pole at −1 out of sight.
// The integrand is read in a real variable of the same name.
void as_real_variable(ExprId& f, ExprId& x, ExprPool& pool) {
  const auto* sym = std::get_if<node::Symbol>(&pool.node(x));
  if (!sym || sym->domain == Domain::Real || sym->domain == Domain::Complex) return;
  const ExprId real = pool.symbol(sym->name, Domain::Real);
  f = subs(f, SubsMap{{x, real}}, pool);
  x = real;
}

}  // namespace

IntegrationResult integrate_by_fundamental_theorem(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  try {
    as_real_variable(f, x, pool);
    return fundamental_theorem(f, x, a, b, pool);
  } catch (const BudgetExhausted& stop) {
    return IntegrationError::from_budget(stop.error);
  }
}

namespace {

IntegrationResult definite_integral(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprPool& pool);

// ∫(u + i·v) = ∫u + i·∫v over a real interval, u and v free of i: each part
// is a real integral for the routes below, and i is never read as a parameter.
IntegrationResult complex_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const auto parts = real_and_imaginary_parts(f, pool);
  if (!parts)
    return refuse(fmt::format(
        "the integrand {} is complex-valued, and its real and imaginary parts were not separated (the imaginary "
        "unit enters through a call or a fractional power), so no value is returned",
        message_text(pool, f)));
  const ExprId i = pool.imaginary_unit();
  const ExprId i_v = pool.mul({i, parts->second});
  const ExprId split = pool.add({parts->first, i_v});
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"real_and_imaginary_parts", f, split, {}});
  std::vector<ExprId> values;
  for (const ExprId part : {parts->first, parts->second}) {
    if (is_zero_expr(part, pool)) {
      values.push_back(part);
      continue;
    }
    IntegrationResult r = definite_integral(part, x, a, b, pool);
    if (std::holds_alternative<IntegrationError>(r)) return r;
    DerivedExpr value = std::move(std::get<DerivedExpr>(r));
    extend_steps(steps, std::move(value.steps));
    values.push_back(value.value);
  }
  const ExprId i_im = pool.mul({i, values[1]});
  DerivedExpr total = simplify(pool.add({values[0], i_im}), pool);
  extend_steps(steps, std::move(total.steps));
  return DerivedExpr{std::move(steps), total.value};
}

IntegrationResult definite_integral(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprPool& pool) {
  try {
    as_real_variable(f, x, pool);
    const ExprId a = simplify(lower, pool).value, b = simplify(upper, pool).value;
    // Over an empty interval (equal bounds, infinite ones included) the integral is 0.
    if (a == b) return DerivedExpr{{RewriteStep{"empty_interval", f, pool.integer_i64(0), {}}}, pool.integer_i64(0)};
    if (mentions_imaginary_unit(a, pool) || mentions_imaginary_unit(b, pool))
      return refuse(fmt::format("the bounds [{}, {}] are not both on the real line; only integrals along a real "
                                "interval are evaluated",
                                message_text(pool, a), message_text(pool, b)));
    // A complex integrand takes the full-period routes, which read i, and is
    // otherwise integrated as its real and imaginary parts.
    const bool complex = mentions_imaginary_unit(f, pool);
    const ExprId inf = pool.pos_infinity();
    if (complex && is_infinite(a, pool) && is_infinite(b, pool)) return complex_integral(f, x, a, b, pool);
    if (a != inf && is_infinite(a, pool) && b == inf) {
      ResidueRouteOutcome route = residue_route(f, x, pool);
      if (auto* v = std::get_if<ResidueRouteValue>(&route))
        return DerivedExpr{{RewriteStep{"residue_theorem", f, v->value, {}}}, v->value};
      if (auto* dv = std::get_if<ResidueRouteDivergent>(&route))
        return refuse("divergent integral: " + dv->reason);
      const std::string why = std::get<ResidueRouteNotApplicable>(route).reason;
      IntegrationResult r = fundamental_theorem(f, x, a, b, pool);
      if (auto* e = std::get_if<IntegrationError>(&r); e && e->kind == IntegrationError::Kind::NotImplemented)
        e->text += " (the residue-theorem route did not apply: " + why + ")";
      return r;
    }
    if (auto half = symmetric_half_line(f, x, a, b, pool)) return std::move(*half);
    // Over a full period a rational function of sin and cos takes the residue
    // route: a closed form without the antiderivative's jumps at odd multiples of π.
    if (auto period = full_period_integral(f, x, a, b, pool)) return std::move(*period);
    if (auto period = full_period_exponential_integral(f, x, a, b, pool)) return std::move(*period);
    if (complex) return complex_integral(f, x, a, b, pool);
    IntegrationResult r = fundamental_theorem(f, x, a, b, pool);
    auto* e = std::get_if<IntegrationError>(&r);
    if (!e || e->kind != IntegrationError::Kind::NotImplemented) return r;
    // abs, sign and heaviside of polynomials: the pieces between the roots of
    // their arguments, where the antiderivative as a whole gave no value.
    if (auto split = sign_split_integral(f, x, a, b, pool, fundamental_theorem)) return std::move(*split);
    // Removable points cancelled (sin 2x/sin x as 2·cos x): the same integral
    // without them.
    if (auto g = removable_factors_cancelled(f, x, pool)) {
      IntegrationResult reduced = fundamental_theorem(*g, x, a, b, pool);
      if (auto* value = std::get_if<DerivedExpr>(&reduced)) {
        std::vector<RewriteStep> steps;
        push_step(steps, RewriteStep{"removable_points_cancelled", f, *g, {}});
        extend_steps(steps, std::move(value->steps));
        return DerivedExpr{std::move(steps), value->value};
      }
    }
    return r;
  } catch (const BudgetExhausted& stop) {
    return IntegrationError::from_budget(stop.error);
  }
}

// Products of roots joined first with the sign they have between the bounds:
// an antiderivative of √u·√v holds only where the two are not both negative.
IntegrationResult definite_with_joined_roots(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprPool& pool) {
  std::optional<ExprId> joined;
  try {
    joined = roots_joined_between(f, x, simplify(lower, pool).value, simplify(upper, pool).value, pool);
  } catch (const BudgetExhausted& stop) {
    return IntegrationError::from_budget(stop.error);
  }
  if (!joined) return definite_integral(f, x, lower, upper, pool);
  IntegrationResult r = definite_integral(*joined, x, lower, upper, pool);
  if (auto* d = std::get_if<DerivedExpr>(&r))
    d->steps.insert(d->steps.begin(), RewriteStep{"roots_joined_on_interval", f, *joined, {}});
  return r;
}

// The sum of the pieces' real and imaginary parts, each a real integral on
// its piece, f's principal value there.
IntegrationResult integrate_pieces(ExprId f, ExprId x, const std::vector<OffTheLinePiece>& pieces, ExprPool& pool) {
  std::vector<RewriteStep> steps;
  std::vector<ExprId> values;
  const ExprId i = pool.imaginary_unit();
  for (const OffTheLinePiece& piece : pieces) {
    const auto parts = real_and_imaginary_parts(piece.integrand, pool, piece.real_here);
    if (!parts)
      return refuse(fmt::format(
          "the integrand {} is not real on [{}, {}], where it is {}, and its real and imaginary parts there were not "
          "separated, so no value is returned",
          message_text(pool, f), message_text(pool, piece.lo), message_text(pool, piece.hi),
          message_text(pool, piece.integrand)));
    const ExprId i_v = pool.mul({i, parts->second});
    push_step(steps, RewriteStep{"principal_value_on_piece", f, pool.add({parts->first, i_v}), {}});
    for (const bool imaginary : {false, true}) {
      const ExprId part = imaginary ? parts->second : parts->first;
      if (is_zero_expr(part, pool)) continue;
      IntegrationResult r = definite_with_joined_roots(part, x, piece.lo, piece.hi, pool);
      if (std::holds_alternative<IntegrationError>(r)) return r;
      DerivedExpr value = std::move(std::get<DerivedExpr>(r));
      extend_steps(steps, std::move(value.steps));
      values.push_back(imaginary ? pool.mul({i, value.value}) : value.value);
    }
  }
  // Pieces moved by parameters ([a − 1, a], [a, a + 1]) leave terms in them
  // that cancel only once expanded.
  const ExprId total = values.size() == 1 ? values[0] : pool.add(std::move(values));
  DerivedExpr sum = has_parameters(total, x, pool) ? simplify_expanded(total, pool) : simplify(total, pool);
  extend_steps(steps, std::move(sum.steps));
  return DerivedExpr{std::move(steps), sum.value};
}

// An integrand whose roots or logarithms leave the real line on part of a
// finite interval: on each piece between the points where their arguments
// change sign, the real and imaginary parts of its principal value, each a
// real integral there. Bounds whose order the domains leave open ([a, b] for
// plain a and b) are read as a < b, which the answer then holds under, where
// that order puts an argument negative between them. None where no argument
// is negative between the bounds.
std::optional<IntegrationResult> off_the_line_integral(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                                       ExprPool& pool) {
  try {
    as_real_variable(f, x, pool);
    const ExprId a = simplify(lower, pool).value, b = simplify(upper, pool).value;
    if (is_infinite(a, pool) || is_infinite(b, pool)) return std::nullopt;
    const ExprId width = simplify(pool.add({b, neg_expr_of(a, pool)}), pool).value;
    const std::optional<int> order = decided_sign(width, pool);
    if (order && *order == 0) return std::nullopt;
    // Undecided order: the bound that is a symbol is written as the other
    // one ± h, h positive and private to this route, in f too.
    const ExprId h = pool.symbol("$interval_width$", Domain::Positive);
    ExprId lo = !order || *order > 0 ? a : b, hi = !order || *order > 0 ? b : a, g = f;
    if (!order) {
      const bool b_symbol = std::holds_alternative<node::Symbol>(pool.node(b)) && b != x;
      if (!b_symbol && (!std::holds_alternative<node::Symbol>(pool.node(a)) || a == x)) return std::nullopt;
      const ExprId moved = b_symbol ? b : a;
      const ExprId other = b_symbol ? a : b;
      const ExprId shift = b_symbol ? h : neg_expr_of(h, pool);
      const ExprId placed = simplify(pool.add({other, shift}), pool).value;
      if (depends_on(placed, moved, pool)) return std::nullopt;
      (b_symbol ? hi : lo) = placed;
      g = subs(f, SubsMap{{moved, placed}}, pool);
    }
    auto pieces = pieces_off_the_line(g, x, lo, hi, pool);
    if (!pieces) return std::nullopt;
    if (!*pieces)
      return refuse(fmt::format("the integrand {} is not real on part of [{}, {}]: {}, so no value is returned",
                                message_text(pool, f), message_text(pool, a), message_text(pool, b),
                                pieces->error()));
    IntegrationResult r = integrate_pieces(g, x, **pieces, pool);
    auto* value = std::get_if<DerivedExpr>(&r);
    if (!value) return r;
    if (order && *order < 0) value->value = simplify(neg_expr_of(value->value, pool), pool).value;
    if (!order) {
      value->value = simplify(subs(value->value, SubsMap{{h, width}}, pool), pool).value;
      push_step(value->steps, RewriteStep{"bounds_in_ascending_order", f, value->value, {SideCondition::positive(width)}});
    }
    return r;
  } catch (const BudgetExhausted& stop) {
    return IntegrationError::from_budget(stop.error);
  }
}

}  // namespace

IntegrationResult integrate_definite(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprPool& pool) {
  std::optional<IntegrationResult> off_the_line = off_the_line_integral(f, x, lower, upper, pool);
  IntegrationResult r = off_the_line ? std::move(*off_the_line) : definite_with_joined_roots(f, x, lower, upper, pool);
  if (auto* answer = std::get_if<DerivedExpr>(&r)) {
    try {
      // The steps are in the real variable the integrand was read in.
      ExprId real_f = f, real_x = x;
      as_real_variable(real_f, real_x, pool);
      tidy_side_conditions(answer->steps, real_x, pool);
    } catch (const BudgetExhausted& stop) {
      return IntegrationError::from_budget(stop.error);
    }
  }
  return r;
}

}  // namespace quorvane
