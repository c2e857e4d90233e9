/*
 * Rewrites exponentials of rational multiples of a logarithm as plain powers, then integrates the
 * rewritten integrand through the driver. as_power tests a single exp argument; exp_of_log_rule
 * walks f, collects every match in one map and substitutes them together. The answer found for the
 * new form is gated against the original f, and the steps of the inner integration are kept.
 */
#include "integrate/driver/exp_of_log.hpp"

#include <vector>

#include "kernel/dag_walk.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// u^q for exp(q·log u), q a rational number; none for any other argument.
std::optional<ExprId> as_power(ExprId argument, ExprId x, ExprPool& pool) {
  const auto is_log = [&](ExprId e) {
    const auto* c = std::get_if<node::Func>(&pool.node(e));
    return c && pool.head(e) == Head::log && c->args.size() == 1;
  };
  std::vector<ExprId> rest;
  ExprId log_call{};
  int logs = 0;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(argument))) {
    for (ExprId c : m->children) {
      if (is_log(c)) {
        log_call = c;
        ++logs;
      } else {
        rest.push_back(c);
      }
    }
  } else if (is_log(argument)) {
    log_call = argument;
    logs = 1;
  }
  // Exactly one logarithm may be a direct factor: log(a)·log(b) counts two, and a sum of
  // logarithms counts none, so both are refused.
  if (logs != 1) return std::nullopt;
  const ExprId coefficient = rest.empty() ? pool.integer_i32(1) : pool.mul(rest);
  if (!is_free_of(coefficient, x, pool)) return std::nullopt;
  auto q = ratfn_from_expr(coefficient, x, pool);
  if (!q || q->num.size() > 1 || q->den.size() > 1) return std::nullopt;
  // An empty numerator is the zero polynomial, so q = 0 here rather than a read past the end.
  const mpq_class value = q->num.empty() ? mpq_class(0) : q->num[0];
  const ExprId u = std::get<node::Func>(pool.node(log_call)).args[0];
  return pool.pow(u, pool.from_rational(value));
}

}  // namespace

StrategyOutcome exp_of_log_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  SubsMap map;
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(e) == Head::exp && c->args.size() == 1) {
      if (auto p = as_power(c->args[0], x, pool)) {
        map.emplace(e, *p);
        // The whole call is replaced, so its operands are not entered; false lets the walk go on
        // to other nodes.
        return false;
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (map.empty()) return Declined{};
  const ExprId g = simplify(subs(f, map, pool), pool).value;
  // If simplification leads back to f, integrating g would pose the same problem again.
  if (g == f) return Declined{};
  IntegrationResult inner = ctx.integrate(g, x);
  if (auto* e = std::get_if<IntegrationError>(&inner)) {
    // An exhausted budget must reach the caller as an error; any other failure of the inner
    // integral only declines.
    if (is_budget_failure(*e)) return std::move(*e);
    return Declined{};
  }
  DerivedExpr& d = std::get<DerivedExpr>(inner);
  return gated(d.value, f, x, pool, "exp_of_log", std::move(d.steps));
}

}  // namespace quorvane
