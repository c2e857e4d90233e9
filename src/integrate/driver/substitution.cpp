#include "integrate/driver/substitution.hpp"

#include <absl/container/flat_hash_set.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

thread_local int t_substitution_depth = 0;

struct DepthScope {
  DepthScope() { ++t_substitution_depth; }
  ~DepthScope() { --t_substitution_depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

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

// 1/e with a product split into its factors' reciprocals, so that the
// simplifier cancels them against the factors of the integrand.
ExprId reciprocal(ExprId e, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) {
    std::vector<ExprId> parts;
    for (ExprId c : m->children) parts.push_back(pool.pow(c, minus_one));
    return pool.mul(std::move(parts));
  }
  return pool.pow(e, minus_one);
}

}  // namespace

StrategyOutcome substitution_rule(ExprId f, ExprId x, ExprPool& pool) {
  if (t_substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  DepthScope scope;
  const ExprId t = pool.symbol("_t" + std::to_string(t_substitution_depth), Domain::Real);
  absl::flat_hash_set<ExprId> tried;
  for (ExprId u : candidates(f, x, pool)) {
    budget_poll();
    if (!tried.insert(u).second || linear_form(u, x, pool)) continue;  // a linear u only rescales
    auto du = diff(u, x, pool);
    if (!du) continue;
    const ExprId ratio = simplify(pool.mul({f, reciprocal(du->value, pool)}), pool).value;
    const ExprId g = simplify(subs(ratio, SubsMap{{u, t}}, pool), pool).value;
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

namespace {

struct TrigFactor {
  bool is_sin;
  ExprId arg;
};

// sin(u) or cos(u) with u linear in x.
std::optional<TrigFactor> trig_factor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (!c || c->args.size() != 1 || (c->name != "sin" && c->name != "cos")) return std::nullopt;
  if (!linear_form(c->args[0], x, pool)) return std::nullopt;
  return TrigFactor{c->name == "sin", c->args[0]};
}

}  // namespace

StrategyOutcome trig_product_rule(ExprId f, ExprId x, ExprPool& pool) {
  // The x-dependent factors: exactly two trigonometric ones (a square counts twice).
  std::vector<ExprId> factors, constant;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else factors = {f};
  std::vector<TrigFactor> trig;
  for (ExprId e : factors) {
    if (is_free_of(e, x, pool)) {
      constant.push_back(e);
      continue;
    }
    if (auto t = trig_factor(e, x, pool)) {
      trig.push_back(*t);
      continue;
    }
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    auto t = w ? trig_factor(w->base, x, pool) : std::nullopt;
    if (!t || w->exp != pool.integer_i32(2)) return Declined{};
    trig.push_back(*t);
    trig.push_back(*t);
  }
  if (trig.size() != 2) return Declined{};
  // sin a sin b = (cos(a−b) − cos(a+b))/2, cos a cos b = (cos(a−b) + cos(a+b))/2,
  // sin a cos b = (sin(a+b) + sin(a−b))/2.
  const TrigFactor& p = trig[0].is_sin ? trig[0] : trig[1];
  const TrigFactor& r = trig[0].is_sin ? trig[1] : trig[0];
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId sum = simplify(pool.add({p.arg, r.arg}), pool).value;
  const ExprId diff_arg = simplify(pool.add({p.arg, pool.mul({minus_one, r.arg})}), pool).value;
  ExprId rewritten;
  if (p.is_sin && r.is_sin) {
    rewritten = pool.add({pool.func("cos", {diff_arg}), pool.mul({minus_one, pool.func("cos", {sum})})});
  } else if (!p.is_sin) {
    rewritten = pool.add({pool.func("cos", {diff_arg}), pool.func("cos", {sum})});
  } else {
    rewritten = pool.add({pool.func("sin", {sum}), pool.func("sin", {diff_arg})});
  }
  constant.push_back(pool.rational_i32(1, 2));
  constant.push_back(rewritten);
  const ExprId g = simplify_expanded(pool.mul(std::move(constant)), pool).value;
  IntegrationResult inner = integrate(g, x, pool);
  if (auto* e = std::get_if<IntegrationError>(&inner)) return std::move(*e);
  DerivedExpr& G = std::get<DerivedExpr>(inner);
  if (verify_antiderivative(G.value, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("trigonometric product: the candidate failed verification");
  }
  push_step(G.steps, RewriteStep{"trig_product_to_sum", f, G.value, {}});
  return std::move(G);
}

}  // namespace quorvane
