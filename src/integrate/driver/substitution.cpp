#include "integrate/driver/substitution.hpp"

#include <absl/container/flat_hash_set.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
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
    const ExprId ratio = simplify(pool.mul({f, reciprocal_by_factors(du->value, pool)}), pool).value;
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

}  // namespace quorvane
