#include "integrate/driver/substitution.hpp"

#include <absl/container/flat_hash_set.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/driver/counter_scope.hpp"
#include "integrate/driver/dag_walk.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/driver/inspection.hpp"
#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

thread_local int t_substitution_depth = 0;

// Arguments of calls, bases of powers, and the calls and powers themselves
// that depend on x (x itself excluded), nearest the root first.
std::vector<ExprId> candidates(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out, stack{f};
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty() && out.size() < kMaxSubstitutionCandidates) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second || is_free_of(e, x, pool)) continue;
    const ExprData& n = pool.node(e);
    if (e != x && e != f && (std::holds_alternative<node::Func>(n) || std::holds_alternative<node::Pow>(n)))
      out.push_back(e);
    if (const auto* c = std::get_if<node::Func>(&n)) {
      for (ExprId a : c->args)
        if (a != x && !is_free_of(a, x, pool)) out.push_back(a);
    } else if (const auto* w = std::get_if<node::Pow>(&n)) {
      if (w->base != x && !is_free_of(w->base, x, pool)) out.push_back(w->base);
    }
    for_each_child(n, Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return out;
}

// u ↦ t, and what else u = t makes expressible in t: for u = e^v (v linear)
// every e^w with w = k·v + c (k an integer) as e^c·t^k; for u = log v (v
// linear) x itself as (e^t − b)/a.
SubsMap substitution_map(ExprId ratio, ExprId u, ExprId t, ExprId x, ExprPool& pool) {
  SubsMap map{{u, t}};
  const auto* call = std::get_if<node::Func>(&pool.node(u));
  if (!call || call->args.size() != 1) return map;
  auto v = linear_form(call->args[0], x, pool);
  if (!v) return map;
  if (call->name == "log") {
    const ExprId shifted = pool.add({pool.func("exp", {t}), pool.mul({pool.integer_i32(-1), v->b})});
    map.emplace(x, divide(pool, shifted, v->a));
    return map;
  }
  if (call->name != "exp") return map;
  walk_dag(ratio, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (is_free_of(e, x, pool)) return false;
    const auto* c = std::get_if<node::Func>(&n);
    if (c && c->name == "exp" && c->args.size() == 1 && e != u) {
      auto w = linear_form(c->args[0], x, pool);
      const ExprId k = w ? simplify(divide(pool, w->a, v->a), pool).value : pool.integer_i32(0);
      const auto* m = std::get_if<node::Integer>(&pool.node(k));
      if (m && m->value.inner != 0) {
        const ExprId c0 = simplify(pool.add({w->b, pool.mul({pool.integer_i32(-1), k, v->b})}), pool).value;
        map.emplace(e, pool.mul({pool.func("exp", {c0}), pool.pow(t, k)}));
        return false;
      }
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  return map;
}

}  // namespace

StrategyOutcome substitution_rule(ExprId f, ExprId x, ExprPool& pool) {
  if (t_substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  CounterScope scope(t_substitution_depth);
  const ExprId t = pool.symbol("_t" + std::to_string(t_substitution_depth), Domain::Real);
  absl::flat_hash_set<ExprId> tried;
  for (ExprId u : candidates(f, x, pool)) {
    budget_poll();
    if (!tried.insert(u).second) continue;
    auto du = diff(u, x, pool);
    if (!du) continue;
    const ExprId ratio = simplify(pool.mul({f, reciprocal_by_factors(du->value, pool)}), pool).value;
    const ExprId g = simplify(subs(ratio, substitution_map(ratio, u, t, x, pool), pool), pool).value;
    if (!is_free_of(g, x, pool)) continue;
    IntegrationResult inner = integrate(g, t, pool);
    if (auto* e = std::get_if<IntegrationError>(&inner)) {
      if (is_budget_failure(*e)) return std::move(*e);
      continue;
    }
    DerivedExpr& G = std::get<DerivedExpr>(inner);
    const ExprId F = subs(G.value, SubsMap{{t, u}}, pool);
    if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) continue;
    std::vector<RewriteStep> steps = std::move(G.steps);
    push_step(steps, RewriteStep{"u_substitution", f, F, {}});
    return DerivedExpr{std::move(steps), F};
  }
  return Declined{};
}

}  // namespace quorvane
