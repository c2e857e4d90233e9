#include "integrate/driver/weierstrass_substitution.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <vector>

#include "integrate/driver/dag_walk.hpp"
#include "integrate/driver/integration_context.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

bool is_trig_of(ExprId e, ExprId x, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  return c && c->args.size() == 1 && c->args[0] == x && (c->name == "sin" || c->name == "cos" || c->name == "tan");
}

bool contains_trig_of_var(ExprId e, ExprId x, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto enter) {
    if (is_trig_of(n, x, pool)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// e with sin x, cos x, tan x as rational functions of t; none when x occurs
// otherwise (bare, or inside another call or an exponent).
std::optional<ExprId> rewrite(ExprId e, ExprId x, ExprId t, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId plus = pool.add({one, t2});
  const ExprId minus = pool.add({one, pool.mul({minus_one, t2})});
  const ExprId two_t = pool.mul({pool.integer_i32(2), t});
  const SubsMap map{{pool.func("sin", {x}), pool.mul({two_t, pool.pow(plus, minus_one)})},
                    {pool.func("cos", {x}), pool.mul({minus, pool.pow(plus, minus_one)})},
                    {pool.func("tan", {x}), pool.mul({two_t, pool.pow(minus, minus_one)})}};
  const ExprId r = subs(e, map, pool);
  if (!is_free_of(r, x, pool)) return std::nullopt;
  // Only sums, products and numeric powers may have carried the calls.
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (is_free_of(n, x, pool) || map.contains(n)) continue;
    const ExprData& d = pool.node(n);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (!is_free_of(w->exp, x, pool)) return std::nullopt;
      stack.push_back(w->base);
      continue;
    }
    if (!std::holds_alternative<node::Add>(d) && !std::holds_alternative<node::Mul>(d)) return std::nullopt;
    for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return r;
}

}  // namespace

bool has_trig_denominator(ExprId e, ExprId x, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0 && std::holds_alternative<node::Add>(pool.node(w->base)) &&
          contains_trig_of_var(w->base, x, pool))
        return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

StrategyOutcome weierstrass_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!has_trig_denominator(f, x, pool)) return Declined{};
  const ExprId t = pool.symbol("__weierstrass_t", Domain::Real);
  auto R = rewrite(f, x, t, pool);
  if (!R) return Declined{};
  const ExprId dx = pool.mul({pool.integer_i32(2), pool.pow(pool.add({pool.integer_i32(1), pool.pow(t, pool.integer_i32(2))}), pool.integer_i32(-1))});
  const ExprId G = simplify(pool.mul({*R, dx}), pool).value;
  IntegrationResult inner = ctx.integrate(G, t);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  const ExprId half_angle = pool.func("tan", {pool.mul({pool.rational_i32(1, 2), x})});
  const ExprId F = simplify(subs(std::get<DerivedExpr>(inner).value, SubsMap{{t, half_angle}}, pool), pool).value;
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"int_weierstrass_trig", f, F, {}}}, F};
}

}  // namespace quorvane
