#include "simplify/engine.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/side_condition.hpp"
#include "simplify/assumption_pass.hpp"
#include "simplify/infinity_memo.hpp"
#include "simplify/stack_segment.hpp"

namespace quorvane {

std::vector<RewriteStep> drain_expand_limit_steps() {
  std::vector<RewriteStep> steps;
  quorvane::drain_expand_limit_steps(steps);
  return steps;
}

ChildIds rewritable_children(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  auto list = [](const std::vector<ExprId>& v) { return ChildIds(v.begin(), v.end()); };
  switch (kind_of(n)) {
    case NodeKind::Add: return list(std::get<node::Add>(n).children);
    case NodeKind::Mul: return list(std::get<node::Mul>(n).children);
    case NodeKind::Pow: return {std::get<node::Pow>(n).base, std::get<node::Pow>(n).exp};
    case NodeKind::Func: return list(std::get<node::Func>(n).args);
    case NodeKind::Predicate: return list(std::get<node::Predicate>(n).args);
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      ChildIds out;
      for (auto [c, v] : pw.branches) out.push_back(v);
      out.push_back(pw.default_value);
      return out;
    }
    case NodeKind::Forall: return {std::get<node::Forall>(n).body};
    case NodeKind::Exists: return {std::get<node::Exists>(n).body};
    case NodeKind::BigO: return {std::get<node::BigO>(n).arg};
    default: return {};
  }
}

ExprId rebuild_node(ExprId id, ExprPool& pool, std::span<const ExprId> kids) {
  const ExprData& n = pool.node(id);
  auto changed = [&](const std::vector<ExprId>& old) {
    return !std::equal(old.begin(), old.end(), kids.begin(), kids.end());
  };
  auto list = [&] { return std::vector<ExprId>(kids.begin(), kids.end()); };
  switch (kind_of(n)) {
    case NodeKind::Add: {
      const auto& old = std::get<node::Add>(n).children;
      if (!changed(old) && std::is_sorted(old.begin(), old.end())) return id;
      return pool.add(list());
    }
    case NodeKind::Mul: {
      const auto& old = std::get<node::Mul>(n).children;
      if (!changed(old) && std::is_sorted(old.begin(), old.end())) return id;
      return pool.mul(list());
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      if (kids[0] == p.base && kids[1] == p.exp) return id;
      return pool.pow(kids[0], kids[1]);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (!changed(f.args)) return id;
      return pool.intern(node::Func{f.name, list()});
    }
    case NodeKind::Predicate: {
      const auto& p = std::get<node::Predicate>(n);
      if (!changed(p.args)) return id;
      return pool.intern(node::Predicate{p.kind, list()});
    }
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      bool same = pw.default_value == kids.back();
      for (size_t i = 0; i < pw.branches.size(); ++i) same = same && pw.branches[i].second == kids[i];
      if (same) return id;
      node::Piecewise fresh{pw.branches, kids.back()};
      for (size_t i = 0; i < fresh.branches.size(); ++i) fresh.branches[i].second = kids[i];
      return pool.intern(std::move(fresh));
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(n);
      return q.body == kids[0] ? id : pool.intern(node::Forall{q.var, kids[0]});
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(n);
      return q.body == kids[0] ? id : pool.intern(node::Exists{q.var, kids[0]});
    }
    case NodeKind::BigO: {
      const auto& b = std::get<node::BigO>(n);
      return b.arg == kids[0] ? id : pool.intern(node::BigO{kids[0]});
    }
    default: return id;
  }
}

Rewrite apply_rules_at(ExprId id, ExprPool& pool, const RuleDispatch& rules, RunControl& control, bool* exhausted) {
  if (exhausted) *exhausted = false;
  Rewrite out{id, {}};
  uint32_t rewrites = 0;
  std::span<const Rule* const> candidates = rules.for_kind(pool.kind(id));
  size_t i = 0;
  while (i < candidates.size()) {
    RuleResult r = candidates[i]->apply(out.value, pool);
    if (!r) {
      ++i;
      continue;
    }
    extend_steps(out.steps, std::move(r->steps));
    out.value = r->value;
    candidates = rules.for_kind(pool.kind(out.value));
    i = 0;
    if (++rewrites >= kMaxRewritesPerNode) {
      control.stop();
      break;
    }
    if (control.should_stop()) return out;
  }
  if (exhausted) *exhausted = i == candidates.size();
  return out;
}

namespace {

Rewrite rewrite_children(ExprId id, ExprPool& pool, const RuleDispatch& rules, PassMemo& memo, SettledNodes& known,
                         RunControl& control, bool& kids_settled) {
  ChildIds kids = rewritable_children(pool, id);
  if (kids.empty()) return {id, {}};
  std::vector<RewriteStep> steps;
  for (ExprId& c : kids) {
    if (known.settled(c)) continue;  // comes back as it is, without steps
    kids_settled = false;
    Rewrite r = rewrite_memoized(c, pool, rules, memo, known, control);
    c = r.value;
    extend_steps(steps, std::move(r.steps));
  }
  return {rebuild_node(id, pool, kids), std::move(steps)};
}

Rewrite rewrite_here(ExprId id, ExprPool& pool, const RuleDispatch& rules, PassMemo& memo, SettledNodes& known,
                     RunControl& control) {
  bool kids_settled = true;
  Rewrite c = rewrite_children(id, pool, rules, memo, known, control, kids_settled);
  if (control.should_stop()) return c;
  if (!known.declined(c.value)) {
    bool exhausted = false;
    Rewrite v = apply_rules_at(c.value, pool, rules, control, &exhausted);
    if (exhausted && !control.stopped() && rules.declines_stick(pool.kind(v.value))) known.mark_declined(v.value);
    if (!v.steps.empty()) kids_settled = false;
    extend_steps(c.steps, std::move(v.steps));
    c.value = v.value;
  }
  // Settled children, no change here and nothing left to rewrite: every later pass would find the same.
  if (kids_settled && c.value == id && known.declined(id)) known.mark_settled(id);
  return c;
}

}  // namespace

Rewrite rewrite_subtree(ExprId id, ExprPool& pool, const RuleDispatch& rules, PassMemo& memo, SettledNodes& known,
                        RunControl& control) {
  if (control.should_stop()) return {id, {}};
  if (enter_guarded_frame()) {
    struct Leave {
      ~Leave() { leave_guarded_frame(); }
    } leave;
    return rewrite_here(id, pool, rules, memo, known, control);
  }
  Rewrite out{id, {}};
  InfinityMemo* infinity = infinity_memo_for(pool);
  run_on_stack_segment([&] {
    InfinityMemoScope scope(infinity);
    out = rewrite_here(id, pool, rules, memo, known, control);
    extend_steps(out.steps, drain_expand_limit_steps());
  });
  return out;
}

Rewrite rewrite_memoized(ExprId id, ExprPool& pool, const RuleDispatch& rules, PassMemo& memo, SettledNodes& known,
                         RunControl& control) {
  if (known.settled(id)) return {id, {}};
  if (auto it = memo.find(id); it != memo.end()) return {it->second, {}};
  Rewrite r = rewrite_subtree(id, pool, rules, memo, known, control);
  memo[id] = r.value;
  return r;
}

ExprId finish_with_assumptions(ExprId value, ExprPool& pool, const std::vector<SideCondition>& given,
                               std::vector<RewriteStep>& steps) {
  std::vector<SideCondition> facts = given;
  collect_symbol_facts(pool, value, facts);
  if (facts.empty()) return value;
  DerivedExpr a = assumption_pass(value, pool, facts);
  extend_steps(steps, std::move(a.steps));
  return a.value;
}

DerivedExpr simplify_with_config(ExprId expr, ExprPool& pool, const RuleList& rules, SimplifyConfig config) {
  if (config.expand) expand_limit_hits().clear();
  ExprId current = expr;
  std::vector<RewriteStep> log;
  RunControl control;
  const RuleDispatch dispatch(rules);
  InfinityMemo infinity(pool);
  InfinityMemoScope scope(&infinity);
  SettledNodes known;
  for (size_t pass = 0; pass < config.max_passes; ++pass) {
    if (is_cancelled() || !budget_charge()) break;
    PassMemo memo;
    Rewrite r = rewrite_memoized(current, pool, dispatch, memo, known, control);
    extend_steps(log, std::move(r.steps));
    if (r.value == current) break;
    current = r.value;
    if (control.stopped()) break;
  }
  if (config.expand) extend_steps(log, drain_expand_limit_steps());
  ExprId value = finish_with_assumptions(current, pool, config.facts, log);
  return DerivedExpr{std::move(log), value};
}

}  // namespace quorvane
