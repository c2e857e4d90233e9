#include "integrate/driver/weierstrass_substitution.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/driver/continuous_arctangent.hpp"
#include "integrate/driver/routing.hpp"
#include "integrate/driver/tangent_free_forms.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The circular functions sin, cos, tan or the hyperbolic sinh, cosh, tanh.
enum class Family : uint8_t { Circular, Hyperbolic };

bool is_trig_of(ExprId e, ExprId x, const ExprPool& pool, Family family = Family::Circular) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (!c || c->args.size() != 1 || c->args[0] != x) return false;
  const Head h = pool.head(e);
  if (family == Family::Hyperbolic) return h == Head::sinh || h == Head::cosh || h == Head::tanh;
  return h == Head::sin || h == Head::cos || h == Head::tan;
}

bool contains_trig_of_var(ExprId e, ExprId x, const ExprPool& pool, Family family) {
  return walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto enter) {
    if (is_trig_of(n, x, pool, family)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// Whether only sums, products and numeric powers carry x in e, down to the
// calls sin x, cos x and tan x (sinh x, cosh x and tanh x).
bool is_rational_in_trig(ExprId e, ExprId x, const ExprPool& pool, Family family = Family::Circular) {
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (is_free_of(n, x, pool) || is_trig_of(n, x, pool, family)) continue;
    const ExprData& d = pool.node(n);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (!is_free_of(w->exp, x, pool)) return false;
      stack.push_back(w->base);
      continue;
    }
    if (!std::holds_alternative<node::Add>(d) && !std::holds_alternative<node::Mul>(d)) return false;
    for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return true;
}

// The map of sin x, cos x and tan x to their values in s, c and s/c.
SubsMap trig_values(ExprId x, ExprId s, ExprId c, ExprPool& pool) {
  const ExprId tan_value = pool.mul({s, pool.pow(c, pool.integer_i32(-1))});
  return SubsMap{{pool.func("sin", {x}), s}, {pool.func("cos", {x}), c}, {pool.func("tan", {x}), tan_value}};
}

// e with sin x, cos x, tan x as rational functions of t = tan(x/2).
ExprId half_angle_form(ExprId e, ExprId x, ExprId t, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId plus = pool.add({one, t2});
  const ExprId minus = pool.add({one, pool.mul({minus_one, t2})});
  const ExprId two_t = pool.mul({pool.integer_i32(2), t});
  const ExprId s = pool.mul({two_t, pool.pow(plus, minus_one)});
  const ExprId c = pool.mul({minus, pool.pow(plus, minus_one)});
  return subs(e, trig_values(x, s, c, pool), pool);
}

// The conditions the integral in t rests on (a parameter ≠ 0), written in x.
std::vector<SideCondition> conditions_written_back(const DerivedExpr& inner, const SubsMap& back, ExprPool& pool) {
  std::vector<SideCondition> out;
  for (const RewriteStep& s : inner.steps)
    for (SideCondition c : s.side_conditions) {
      c.expr = subs(c.expr, back, pool);
      // A number's condition holds or fails outright; a nonzero one says nothing.
      if (auto v = expr_as_rational(c.expr, pool); v && *v != 0) continue;
      add_fact_once(out, c);
    }
  return out;
}

// The integral of G in t, written back in x through t = back = tan θ and
// passed through the gate against f; step is a static rule name.
// Sums over roots are written out when expand_root_sums: after t = tan x,
// whose arctangents of quadratics and cubics in t = tan(x/2) would jump.
StrategyOutcome integrate_back(ExprId G, ExprId t, ExprId back, ExprId theta, ExprId f, ExprId x,
                               std::string_view step, IntegrationContext& ctx, bool expand_root_sums = false) {
  ExprPool& pool = ctx.pool;
  IntegrationResult inner = ctx.integrate(G, t);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  const DerivedExpr& d = std::get<DerivedExpr>(inner);
  // A sum over roots of G's denominator, written out where its roots can be
  // (the gate cannot evaluate one over tan x): 1/(1 + sin⁴ x) is
  // (1 + t²)/(2t⁴ + 2t² + 1) in t = tan x.
  const ExprId Gt = expand_root_sums ? expand_rootsums_where_possible(d.value, pool) : d.value;
  // A sum over roots left whole jumps where tan θ passes through infinity:
  // its logarithms of (c + t) for complex c turn their argument by π there.
  if (contains_rootsum(Gt, pool)) return Declined{};
  const SubsMap back_map{{t, back}};
  ExprId F = simplify(subs(Gt, back_map, pool), pool).value;
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // The continuous form where the gate takes it: arctangents without their
  // jumps, rational parts and logarithms without the poles of tan θ; else the
  // arctangents alone; else the form that jumps.
  std::vector<SideCondition> conditions = conditions_written_back(d, back_map, pool);
  std::vector<SideCondition> continuity;
  const ExprId Ft = continuous_arctangents(Gt, t, theta, pool, continuity);
  // θ = x/2: the answer is written in x, as the integrand is.
  std::vector<ExprId> candidates{simplify(tangent_free_form(Ft, t, theta, theta != x, pool), pool).value};
  if (Ft != Gt) candidates.push_back(simplify(subs(Ft, back_map, pool), pool).value);
  bool continuous = candidates.front() == F;
  for (const ExprId C : candidates) {
    if (continuous) break;
    if (verify_antiderivative(C, f, x, pool) == Verdict::Rejected) continue;
    F = C, continuous = true;
    if (Ft != Gt)
      for (const SideCondition& c : continuity) add_fact_once(conditions, c);
  }
  // A spent budget can stop the continuous form half-built: report the budget
  // rather than hand back the form that jumps.
  if (!continuous)
    if (auto spent = budget_spent()) throw BudgetExhausted(*spent);
  // The rational integrator's log(u) is complex where u < 0: made real there
  // (log(1 + b·tan(x/2)) is ½·log((1 + b·tan(x/2))²) for b of either sign).
  if (const ExprId real = real_logarithms(F, f, pool.integer_i32(1), x, pool);
      real != F && verify_antiderivative(real, f, x, pool) != Verdict::Rejected)
    F = real;
  return DerivedExpr{{RewriteStep{step, f, F, std::move(conditions)}}, F};
}

// Whether a base with sin x, cos x or tan x (sinh x, cosh x or tanh x) in it
// (a sum only, when sums_only) is raised to a negative integer power somewhere in e.
bool has_negative_trig_power(ExprId e, ExprId x, const ExprPool& pool, bool sums_only, Family family = Family::Circular) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0 && (!sums_only || std::holds_alternative<node::Add>(pool.node(w->base))) &&
          contains_trig_of_var(w->base, x, pool, family))
        return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

bool has_trig_quotient(ExprId e, ExprId x, const ExprPool& pool) { return has_negative_trig_power(e, x, pool, false); }

}  // namespace

bool has_trig_denominator(ExprId e, ExprId x, const ExprPool& pool) { return has_negative_trig_power(e, x, pool, true); }

bool sine_or_cosine_substitution_fits(ExprId f, ExprId x, const ExprPool& pool) {
  if (!has_trig_denominator(f, x, pool) || !is_rational_in_trig(f, x, pool)) return false;
  // f(x)·dx under x → −x and x → π − x: −f(−x)·dx and −f(π − x)·dx.
  constexpr std::array<double, 3> kPoints = {0.3711, 1.2093, 2.5317};
  auto changes_sign_under = [&](auto image) {
    for (double p : kPoints) {
      const auto a = try_eval_f64(f, {{x, p}}, pool), b = try_eval_f64(f, {{x, image(p)}}, pool);
      if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || std::fabs(*a + *b) > 1e-9 * (1 + std::fabs(*a)))
        return false;
    }
    return true;
  };
  return changes_sign_under([](double p) { return -p; }) || changes_sign_under([](double p) { return M_PI - p; });
}

StrategyOutcome weierstrass_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!has_trig_denominator(f, x, pool) || !is_rational_in_trig(f, x, pool)) return Declined{};
  const ExprId t = pool.symbol("__weierstrass_t", Domain::Real);
  const ExprId R = half_angle_form(f, x, t, pool);
  const ExprId dx = pool.mul({pool.integer_i32(2), pool.pow(pool.add({pool.integer_i32(1), pool.pow(t, pool.integer_i32(2))}), pool.integer_i32(-1))});
  const ExprId G = simplify(pool.mul({R, dx}), pool).value;
  const ExprId half_angle = pool.func("tan", {pool.mul({pool.rational_i32(1, 2), x})});
  return integrate_back(G, t, half_angle, pool.mul({pool.rational_i32(1, 2), x}), f, x, "int_weierstrass_trig", ctx);
}

StrategyOutcome tangent_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!has_trig_quotient(f, x, pool) || !is_rational_in_trig(f, x, pool)) return Declined{};
  // sin x = t·c, cos x = c with c = 1/√(1 + t²): the sign of c is the sign of
  // cos x only where cos x > 0, but an f even in (sin x, cos x) does not see it,
  // and exactly for such f the roots cancel.
  const ExprId t = pool.symbol("__tangent_t", Domain::Real);
  const ExprId one = pool.integer_i32(1);
  const ExprId plus = pool.add({one, pool.pow(t, pool.integer_i32(2))});
  const ExprId c = pool.pow(pool.func("sqrt", {plus}), pool.integer_i32(-1));
  const ExprId R = subs(f, trig_values(x, pool.mul({t, c}), c, pool), pool);
  auto G = by_parts::cancel_square_roots(pool.mul({R, pool.pow(plus, pool.integer_i32(-1))}), t, pool);
  if (!G || contains_radical(*G, pool)) return Declined{};
  return integrate_back(*G, t, pool.func("tan", {x}), x, f, x, "int_tangent_substitution", ctx, true);
}

}  // namespace quorvane

namespace quorvane {

StrategyOutcome hyperbolic_tangent_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!has_negative_trig_power(f, x, pool, true, Family::Hyperbolic) || !is_rational_in_trig(f, x, pool, Family::Hyperbolic))
    return Declined{};
  // sinh x = t·c, cosh x = c with c = 1/√(1 − t²), t = tanh x: cosh x > 0
  // everywhere, so these hold on the whole line; for f even in (sinh x,
  // cosh x) the roots cancel.
  const ExprId t = pool.symbol("__tanh_t", Domain::Real);
  const ExprId one = pool.integer_i32(1);
  const ExprId minus = pool.add({one, pool.mul({pool.integer_i32(-1), pool.pow(t, pool.integer_i32(2))})});
  const ExprId c = pool.pow(pool.func("sqrt", {minus}), pool.integer_i32(-1));
  const SubsMap values{{pool.func("sinh", {x}), pool.mul({t, c})}, {pool.func("cosh", {x}), c}, {pool.func("tanh", {x}), t}};
  const ExprId R = subs(f, values, pool);
  auto G = by_parts::cancel_square_roots(pool.mul({R, pool.pow(minus, pool.integer_i32(-1))}), t, pool);
  if (!G || contains_radical(*G, pool)) return Declined{};
  IntegrationResult inner = ctx.integrate(*G, t);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  const DerivedExpr& d = std::get<DerivedExpr>(inner);
  // t runs over (−1, 1) only, where the rational integrator's log(t − r)
  // may have a negative argument throughout (r > 1) or change sign at a pole
  // of f: those logarithms are made real there. Every arctangent of t is
  // continuous on the whole line as it is.
  const SubsMap back{{t, pool.func("tanh", {x})}};
  const ExprId Ft = expand_rootsums_where_possible(d.value, pool);
  const ExprId F = real_logarithms(simplify(subs(Ft, back, pool), pool).value, f, one, x, pool);
  return gated(F, f, x, pool, "int_hyperbolic_tangent_substitution", {}, conditions_written_back(d, back, pool));
}

}  // namespace quorvane
