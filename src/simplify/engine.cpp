#include "simplify/engine.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/side_condition.hpp"
#include "simplify/assumption_pass.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/operand_gates.hpp"
#include "simplify/stack_segment.hpp"

namespace quorvane {

std::vector<RewriteStep> drain_expand_limit_steps() {
  std::vector<RewriteStep> steps;
  quorvane::drain_expand_limit_steps(steps);
  return steps;
}

ExprId apply_rules_at(ExprId id, ExprPool& pool, const RuleDispatch& rules, RunControl& control,
                      std::vector<RewriteStep>& log, bool* exhausted, const SettledNodes* known) {
  if (exhausted) *exhausted = false;
  ExprId value = id;
  uint32_t rewrites = 0;
  NodeKind kind = pool.kind(id);
  std::span<const Rule* const> candidates = rules.for_kind(kind);
  // At a sum, product, power or call, the operands tell which rules cannot fire (simplify/operand_gates.hpp).
  std::span<const uint8_t> gates = rules.gates(kind);
  std::optional<OperandGates> open;
  if (!gates.empty()) open.emplace(id, pool);
  // The rule that fired last, when it vouched for declining at its own output.
  const Rule* declines = nullptr;
  size_t i = 0;
  while (i < candidates.size()) {
    if ((open && gates[i] != 0 && !open->open(gates[i])) || candidates[i] == declines) {
      ++i;
      continue;
    }
    RuleResult r;
    try {
      r = candidates[i]->apply(value, pool);
    } catch (const BudgetExhausted& e) {
      // A rule over a wide node polls the budget: the run stops there with
      // what it reached, as between nodes. A pending interpreter signal is
      // the interpreter's to raise.
      if (e.signal_pending) throw;
      control.stop_for_budget();
      return value;
    }
    if (!r) {
      ++i;
      continue;
    }
    declines = r->rule_declines_value ? candidates[i] : nullptr;
    log.push_back(std::move(r->step));
    value = r->value;
    // Rules often land on a node met before in the run (1·x·y on the x·y
    // next to it): asking the list again there would only hear it decline.
    if (known && known->declined(value)) {
      if (exhausted) *exhausted = true;
      return value;
    }
    kind = pool.kind(value);
    candidates = rules.for_kind(kind);
    gates = rules.gates(kind);
    open.reset();
    if (!gates.empty()) open.emplace(value, pool);
    i = 0;
    if (++rewrites >= kMaxRewritesPerNode) {
      control.stop();
      break;
    }
    if (control.should_stop()) return value;
  }
  if (exhausted) *exhausted = i == candidates.size();
  return value;
}

RewritePass::RewritePass(ExprPool& pool, const RuleDispatch& rules, NodeMemo& memo, SettledNodes& known,
                         RunControl& control, std::vector<RewriteStep>* log)
    : pool(pool), rules(rules), memo(memo), known(known), control(control), log(log), guard(&recursion_guard()) {}

namespace {

ExprId rewrite_children(ExprId id, RewritePass& pass, size_t& width) {
  ExprPool& pool = pass.pool;
  // Wider than ChildList keeps inline: the sums and products of a derivative
  // often have a dozen operands, and this runs at every node of every pass.
  absl::InlinedVector<ExprId, 16> kids;
  // Pool entries never move, so the node's lists outlive the interning below.
  bool changed = false;
  const size_t logged = pass.log->size();
  for_each_child(pool.node(id), Children::Rewritable, [&](ExprId c) {
    // A settled child comes back as it is, without steps; so does every child
    // once the run has stopped, without a look at the memo.
    const ExprId r = pass.control.stopped() || pass.known.settled(c) ? c : rewrite_memoized(c, pass);
    changed = changed || r != c;
    kids.push_back(r);
  });
  width = kids.size();
  // Rebuilding a wide node is long work (sorting and interning every operand)
  // that cannot be interrupted: a run stopped meanwhile, or past its deadline,
  // leaves the node and its steps as they were, as the parallel run does.
  if (width >= kWideNode && (pass.control.stopped() || pass.control.should_stop_now())) {
    pass.log->resize(logged);
    return id;
  }
  // The node's own children rebuild the node itself, unless it is a sum or
  // product out of order: with_children would only compare them to find that.
  if (!changed && std::ranges::is_sorted(operands_of(pool, id))) return id;
  return with_children(pool, id, kids, Children::Rewritable);
}

// Whether a pass at `id` would find every child settled and rebuild `id` itself
// from them (with_children keeps a sum or product only when it is sorted).
bool rebuilds_from_settled(ExprId id, const ExprPool& pool, const SettledNodes& known) {
  const ExprData& n = pool.node(id);
  // The operands of a sum or product are all its children: one look at each
  // tells both whether they are in order and whether they are settled.
  const std::vector<ExprId>* ops = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n))
    ops = &a->children;
  else if (const auto* m = std::get_if<node::Mul>(&n))
    ops = &m->children;
  if (ops) {
    ExprId previous{};
    for (ExprId c : *ops) {
      if (c < previous || !known.settled(c)) return false;
      previous = c;
    }
    return true;
  }
  bool all = true;
  for_each_child(n, Children::Rewritable, [&](ExprId c) { all = all && known.settled(c); });
  return all;
}

ExprId rewrite_here(ExprId id, RewritePass& pass) {
  ExprPool& pool = pass.pool;
  SettledNodes& known = pass.known;
  size_t width = 0;
  ExprId value = rewrite_children(id, pass, width);
  // The rules at a wide node take long: the clock is read before them.
  if (width >= kWideNode ? pass.control.should_stop_now() : pass.should_stop()) return value;
  if (!known.declined(value)) {
    bool exhausted = false;
    value = apply_rules_at(value, pool, pass.rules, pass.control, *pass.log, &exhausted, &known);
    if (exhausted && !pass.control.stopped() && pass.rules.declines_stick(pool.kind(value)))
      known.mark_declined(value);
  }
  // Nothing left to rewrite here and every child settled (those settled by
  // this very pass included): every later pass would find the same, so none
  // comes back to confirm it.
  if (known.declined(value) && rebuilds_from_settled(value, pool, known)) known.mark_settled(value);
  return value;
}

}  // namespace

ExprId rewrite_subtree(ExprId id, RewritePass& pass) {
  if (pass.should_stop()) return id;
  if (GuardedFrame frame(*pass.guard); frame) {
    return rewrite_here(id, pass);
  }
  ExprId out = id;
  run_on_stack_segment([&] {
    RewritePass on_segment = pass;
    on_segment.guard = &recursion_guard();
    out = rewrite_here(id, on_segment);
    pass.polls = on_segment.polls;
    quorvane::drain_expand_limit_steps(*pass.log);
  });
  return out;
}

ExprId rewrite_memoized(ExprId id, RewritePass& pass) {
  if (pass.known.settled(id)) return id;
  if (auto hit = pass.memo.find(id)) return *hit;
  const ExprId r = rewrite_subtree(id, pass);
  // A stopped run skips nodes: id → id then means "not visited".
  if (!pass.control.stopped()) pass.memo.set(id, r);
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
  SimplifySession session(pool, rules);
  return session.run(expr, std::move(config));
}

DerivedExpr simplify_with_config(ExprId expr, ExprPool& pool, const RuleDispatch& rules, SimplifyConfig config) {
  SimplifySession session(pool, rules);
  return session.run(expr, std::move(config));
}

SimplifySession::SimplifySession(ExprPool& pool, const RuleList& rules)
    : pool_(pool), built_(std::in_place, rules), dispatch_(*built_) {}

SimplifySession::SimplifySession(ExprPool& pool, RuleList&& rules)
    : pool_(pool), owned_(std::move(rules)), built_(std::in_place, owned_), dispatch_(*built_) {}

SimplifySession::SimplifySession(ExprPool& pool, const RuleDispatch& rules) : pool_(pool), dispatch_(rules) {}

DerivedExpr SimplifySession::run(ExprId expr, SimplifyConfig config) {
  if (config.expand) expand_limit_hits().clear();
  ExprId current = expr;
  std::vector<RewriteStep> log;
  RunControl control;
  RewritePass walk(pool_, dispatch_, memo_, known_, control, &log);
  for (size_t pass = 0; pass < config.max_passes; ++pass) {
    if (!control.begin_pass()) break;
    memo_.next_pass();
    const ExprId next = rewrite_memoized(current, walk);
    if (next == current) break;
    current = next;
    if (control.stopped()) break;
  }
  if (config.expand) extend_steps(log, drain_expand_limit_steps());
  // A run the budget stopped gives back what it reached: its caller is out of
  // time, and the assumption pass walks every node.
  if (control.out_of_budget()) return DerivedExpr{std::move(log), current};
  ExprId value = finish_with_assumptions(current, pool_, config.facts, log);
  return DerivedExpr{std::move(log), value};
}

}  // namespace quorvane
