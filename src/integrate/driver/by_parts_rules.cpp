/*
 * Splits an integrand into one power of an inverse function and a cofactor, then integrates by
 * parts until the power is used up. The rule at the end finds the split, moves to a fresh variable
 * when the argument is not x itself, runs the recursion, maps the result back and tests it against
 * the original integrand. Each recursion level integrates its cofactor and passes that
 * antiderivative times the function's derivative down as the next cofactor. Side conditions from
 * every level gather in one vector, which reaches the caller only with an answer.
 */
#include "integrate/driver/by_parts_rules.hpp"

#include <algorithm>
#include <array>

#include "integrate/driver/by_parts.hpp"
#include "integrate/driver/transcendental_terms.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// These heads must stay in step with the branches of inverse_trig_derivative: one listed only here
// would match and then fail for want of a derivative.
bool is_rule_function(Head head) {
  static constexpr std::array kHeads = {Head::asin, Head::acos, Head::atan, Head::asinh, Head::acosh, Head::atanh};
  return std::ranges::find(kHeads, head) != kHeads.end();
}

bool contains_rule_function(ExprId e, const ExprPool& pool) {
  return by_parts::any_operand_node(e, pool, [&](ExprId id) {
    return is_rule_function(pool.head(id));
  });
}

}  // namespace

std::optional<InverseTrigPower> match_inverse_trig_power(ExprId u, ExprId x, ExprPool& pool) {
  auto call_of_x = [&](ExprId e) -> const node::Func* {
    const auto* c = std::get_if<node::Func>(&pool.node(e));
    if (!c || c->args.size() != 1 || !is_rule_function(pool.head(e))) return nullptr;
    // An argument free of x, as in atan(3), gives no match.
    return c->args[0] == x || (!is_free_of(c->args[0], x, pool) && linear_form(c->args[0], x, pool)) ? c : nullptr;
  };
  if (const node::Func* c = call_of_x(u)) return InverseTrigPower{c->name, 1, c->args[0]};
  const auto* w = std::get_if<node::Pow>(&pool.node(u));
  if (!w) return std::nullopt;
  const node::Func* c = call_of_x(w->base);
  const std::optional<int64_t> n = by_parts::small_integer(w->exp, pool);
  // Powers such as atan(x)^(-1) stop here, since lowering n would never bring them to the base
  // case n = 0.
  if (!c || !n || *n < 1) return std::nullopt;
  return InverseTrigPower{c->name, *n, c->args[0]};
}

// No chain-rule factor is included, so x must be the bare variable; the rule's substitution sees
// to that.
std::optional<ExprId> inverse_trig_derivative(Head name, ExprId x, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
  const ExprId x2 = pool.pow(x, pool.integer_i32(2));
  const ExprId one_minus_x2 = pool.add({one, pool.mul({minus_one, x2})});
  auto reciprocal = [&](ExprId e) { return pool.pow(e, minus_one); };
  if (name == Head::atan) return reciprocal(pool.add({one, x2}));
  if (name == Head::asin) return reciprocal(pool.func("sqrt", {one_minus_x2}));
  if (name == Head::acos) return pool.mul({minus_one, reciprocal(pool.func("sqrt", {one_minus_x2}))});
  if (name == Head::atanh) return reciprocal(one_minus_x2);
  if (name == Head::asinh) return reciprocal(pool.func("sqrt", {pool.add({x2, one})}));
  if (name == Head::acosh) return reciprocal(pool.func("sqrt", {pool.add({x2, minus_one})}));
  return std::nullopt;
}

// One failing term fails the whole sum, even if the terms together have an antiderivative.
// Conditions of earlier terms then stay in the vector, so a caller must drop it on failure.
std::optional<ExprId> integrate_termwise(ExprId e, ExprId x, IntegrationContext& ctx, std::vector<SideCondition>& conditions) {
  ExprPool& pool = ctx.pool;
  const auto* s = std::get_if<node::Add>(&pool.node(e));
  if (!s) return by_parts::integral_value(e, x, ctx, conditions);
  std::vector<ExprId> parts;
  for (ExprId term : std::vector<ExprId>(s->children)) {
    auto I = by_parts::integral_value(term, x, ctx, conditions);
    if (!I) return std::nullopt;
    parts.push_back(*I);
  }
  return pool.add(std::move(parts));
}

std::optional<ExprId> inverse_trig_parts(ExprId P, std::string_view name, int64_t n, ExprId x, IntegrationContext& ctx,
                                         std::vector<SideCondition>& conditions) {
  ExprPool& pool = ctx.pool;
  // The base case: the function is gone and only the last cofactor is left to integrate.
  if (n <= 0) return integrate_termwise(P, x, ctx, conditions);
  // One nested level per power: the table never asks for more than the cap.
  if (n > kMaxInverseTrigPower) return std::nullopt;
  const std::optional<ExprId> D = inverse_trig_derivative(head_from_name(name), x, pool);
  if (!D) return std::nullopt;
  std::optional<ExprId> Q = integrate_termwise(P, x, ctx, conditions);
  if (!Q) return std::nullopt;
  const ExprId q = by_parts::simplified(*Q, pool);
  ExprId L = pool.func(name, {x});
  if (n != 1) L = pool.pow(L, pool.integer_i64(n));
  const ExprId T = pool.mul({q, L});
  // The same q must stand here and in T: by parts holds for whichever antiderivative of P is used,
  // but not for two that differ by a constant.
  const ExprId I = collect_over_transcendental_factors(pool.mul({q, *D}), x, pool);
  const std::optional<ExprId> R = inverse_trig_parts(I, name, n - 1, x, ctx, conditions);
  if (!R) return std::nullopt;
  // For P = 1 and atan(x): q = x, the next cofactor is x/(1 + x²), R is log(1 + x²)/2, and the sum
  // is x·atan(x) − log(1 + x²)/2.
  return pool.add({T, pool.mul({pool.integer_i64(-n), *R})});
}

StrategyOutcome inverse_trig_power_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::optional<InverseTrigPower> match;
  ExprId P = pool.integer_i32(1);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) {
    std::vector<ExprId> rest;
    for (ExprId factor : std::vector<ExprId>(m->children)) {
      if (auto hit = match_inverse_trig_power(factor, x, pool)) {
        // Two matching factors, as in asin(x)·atan(x), leave no single power to unroll.
        if (match) return Declined{};
        match = std::move(hit);
      } else {
        rest.push_back(factor);
      }
    }
    P = by_parts::product_of_factors(rest, pool);
    // Catches inverse functions nested inside the cofactor, such as 1/(1 + asin(x)), and those
    // whose argument is not linear.
    if (contains_rule_function(P, pool)) return Declined{};
  } else if (pool.kind(f) == NodeKind::Pow || pool.kind(f) == NodeKind::Func) {
    match = match_inverse_trig_power(f, x, pool);
  }
  if (!match || match->n > kMaxInverseTrigPower || ctx.inverse_trig_power_open) return Declined{};
  // u = a·x + b ≠ x: ∫P(x)·g(u)^n dx = (1/a)·∫P((t − b)/a)·g(t)^n dt at t = u.
  std::optional<LinearForm> lin;
  ExprId t = x;
  if (match->argument != x) {
    lin = linear_form(match->argument, x, pool);
    if (!lin) return Declined{};
    t = pool.symbol("__inverse_power_t", Domain::Real);
    const ExprId x_of_t = divide(pool, pool.add({t, negated(pool, lin->b)}), lin->a);
    // For x·atan(2x + 1), a = 2 and b = 1, so P = x becomes ((t − 1)/2)/2 = (t − 1)/4.
    P = by_parts::simplified(divide(pool, subs(P, SubsMap{{x, x_of_t}}, pool), lin->a), pool);
  }
  std::optional<ExprId> F;
  std::vector<SideCondition> conditions;
  {
    // The nested integrations must not unroll the same kind of power again.
    ContextSetting open(ctx.inverse_trig_power_open, true);
    F = inverse_trig_parts(P, match->name, match->n, t, ctx, conditions);
  }
  if (F && lin) {
    const SubsMap back{{t, match->argument}};
    F = subs(*F, back, pool);
    // The nested conditions are stated in t, which must not appear in the answer.
    for (SideCondition& c : conditions) c.expr = subs(c.expr, back, pool);
    for (SideCondition& c : coefficient_conditions(lin->a, pool)) conditions.push_back(std::move(c));
  }
  // The check is made in x against f, so it covers the substitution as well as the recursion. Only
  // a Rejected verdict declines; any other keeps the answer.
  if (!F || verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) return Declined{};
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"int_inverse_trig_ibp", f, *F, std::move(conditions)});
  return DerivedExpr{std::move(steps), *F};
}

}  // namespace quorvane
