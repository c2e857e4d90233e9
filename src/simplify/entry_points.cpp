#include "simplify/entry_points.hpp"

#include "budget/budget.hpp"
#include "kernel/side_condition.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/power_rules.hpp"
#include "simplify/rule_lists.hpp"

namespace quorvane {

namespace {

template <class Rules>
DerivedExpr run(ExprId expr, ExprPool& pool, const Rules& rules, bool expand,
                std::vector<SideCondition> facts = {}) {
  return simplify_with_config(expr, pool, rules, SimplifyConfig{std::move(facts), 100, expand});
}

}  // namespace

DerivedExpr simplify(ExprId expr, ExprPool& pool) { return run(expr, pool, default_dispatch(false), false); }
DerivedExpr simplify_expanded(ExprId expr, ExprPool& pool) {
  // Each product and power the rules expand is capped on its own; a graph
  // whose expansion passes the cap as a whole (the derivative of twelve levels
  // of sin(m)·m + x, 5^12 terms) would fill every node up to the cap, level
  // after level. It is simplified without expanding, and the log says so.
  // The bound polls the budget: a budget already spent stops the run below
  // at once, which gives the input back (a simplifier reports no error).
  double terms = 0;
  try {
    terms = expanded_term_bound(pool, expr);
  } catch (const BudgetExhausted&) {
    return run(expr, pool, default_dispatch(false), false);
  }
  if (terms > double(kMaxExpandProducts)) {
    DerivedExpr r = run(expr, pool, default_dispatch(false), false);
    push_step(r.steps, RewriteStep{"expand_pow_limit_reached", expr, expr, {}});
    return r;
  }
  return run(expr, pool, default_dispatch(true), true);
}
DerivedExpr simplify_trig(ExprId expr, ExprPool& pool) { return run(expr, pool, trig_rules(), false); }
DerivedExpr simplify_trig_normal_form(ExprId expr, ExprPool& pool) {
  return run(expr, pool, trig_normal_form_rules(), true);
}
DerivedExpr simplify_log_exp(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts) {
  return run(expr, pool, log_exp_rules(), false, facts);
}
DerivedExpr collect_like_terms(ExprId expr, ExprPool& pool) { return simplify(expr, pool); }
DerivedExpr simplify_pauli(ExprId expr, ExprPool& pool) {
  return run(expr, pool, default_rules_with(pauli_rule_sets()), false);
}
DerivedExpr simplify_clifford_orthogonal(ExprId expr, ExprPool& pool) {
  return run(expr, pool, default_rules_with(clifford_rule_sets()), false);
}
DerivedExpr simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules) {
  return run(expr, pool, rules, false);
}

std::vector<DerivedExpr> simplify_many(std::span<const ExprId> exprs, ExprPool& pool) {
  const RuleList rules = default_rules(false);
  const RuleDispatch dispatch(rules);
  SettledNodes known;
  std::vector<DerivedExpr> out;
  out.reserve(exprs.size());
  for (ExprId e : exprs) out.push_back(DerivedExpr{{}, e});
  std::vector<bool> done(exprs.size(), false);
  RunControl control;
  NodeMemo memo;
  // Each expression's steps go to its own log, set before its walk.
  RewritePass walk(pool, dispatch, memo, known, control, nullptr);
  for (int pass = 0; pass < 100; ++pass) {
    if (!control.begin_pass()) break;
    memo.next_pass();
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
      if (done[i]) continue;
      const ExprId cur = out[i].value;
      ExprId next;
      if (auto hit = memo.find(cur)) {
        next = *hit;
      } else {
        walk.log = &out[i].steps;
        next = rewrite_subtree(cur, walk);
        memo.set(cur, next);
      }
      if (next == cur) {
        done[i] = true;
      } else {
        out[i].value = next;
        changed = true;
      }
    }
    if (!changed || control.stopped()) break;
  }
  return out;
}

std::expected<void, DepthLimitExceeded> check_simplify_depth(const ExprPool& pool, ExprId expr) {
  uint32_t depth = pool.entry(expr).depth;
  if (depth <= kDepthLimit) return {};
  std::vector<SideCondition> facts;
  collect_symbol_facts(pool, expr, facts);
  if (facts.empty()) return {};
  return std::unexpected(DepthLimitExceeded{depth, kDepthLimit});
}

}  // namespace quorvane
