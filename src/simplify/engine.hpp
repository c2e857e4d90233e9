#pragma once
// The rewrite engine: an ordered rule list driven bottom-up over an expression,
// pass after pass, to a fixpoint, every rewrite recorded as a step.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "simplify/node_memo.hpp"
#include "simplify/rule.hpp"
#include "simplify/rule_dispatch.hpp"
#include "simplify/run_control.hpp"
#include "simplify/settled_nodes.hpp"

namespace quorvane {

struct SimplifyConfig {
  std::vector<SideCondition> facts;  // the caller's assumption facts
  size_t max_passes = 100;
  bool expand = false;  // the expanding variant: expansion-limit notes become steps
};

// Runs `rules` over `expr` to a fixpoint (at most max_passes passes), then the
// assumption pass when any fact is known. Reports no error: cancellation and an
// exhausted budget end it early with the best result so far.
DerivedExpr simplify_with_config(ExprId expr, ExprPool& pool, const RuleList& rules, SimplifyConfig config);
// The same over a rule list already grouped by kind (default_dispatch).
DerivedExpr simplify_with_config(ExprId expr, ExprPool& pool, const RuleDispatch& rules, SimplifyConfig config);

// Runs of one rule list over one pool that keep what a run learns about nodes
// for the next: which nodes are settled is a fact of the node alone (for rules
// whose declines stick), so a later run skips a subtree that an earlier one
// settled and returns the same value and steps as a fresh run would. A caller that simplifies parts and then the whole (differentiation
// tidies argument derivatives, then the derivative) walks each settled part once.
class SimplifySession {
 public:
  // Runs `rules`, which must outlive the session.
  SimplifySession(ExprPool& pool, const RuleList& rules);
  // Runs `rules`, kept by the session.
  SimplifySession(ExprPool& pool, RuleList&& rules);
  // Runs the rules of `rules`, which must outlive the session.
  SimplifySession(ExprPool& pool, const RuleDispatch& rules);
  SimplifySession(const SimplifySession&) = delete;
  SimplifySession& operator=(const SimplifySession&) = delete;

  // What simplify_with_config gives for this rule list.
  DerivedExpr run(ExprId expr, SimplifyConfig config = {});

 private:
  ExprPool& pool_;
  RuleList owned_;
  std::optional<RuleDispatch> built_;
  const RuleDispatch& dispatch_;
  SettledNodes known_;
  NodeMemo memo_;
};

struct RecursionGuard;

// What a sequential rewrite carries down to every node of a pass: one object
// rather than six arguments at each of the walk's calls, with the cadence of
// the run's control checks and the recursion guard of the thread walking it
// (a stack segment walks with a copy holding its own). One thread uses it at
// a time.
struct RewritePass {
  RewritePass(ExprPool& pool, const RuleDispatch& rules, NodeMemo& memo, SettledNodes& known, RunControl& control,
              std::vector<RewriteStep>* log);

  ExprPool& pool;
  const RuleDispatch& rules;
  NodeMemo& memo;
  SettledNodes& known;
  RunControl& control;
  std::vector<RewriteStep>* log;  // where the steps go: a caller may point it elsewhere between subtrees
  RecursionGuard* guard;
  uint32_t polls = 0;

  bool should_stop() { return control.should_stop(polls); }
};

// One node of a pass through the pass memo: its value; its steps are appended
// to the pass's log (children before parents).
ExprId rewrite_memoized(ExprId id, RewritePass& pass);
// Bottom-up rewrite of one subtree, its steps appended to the pass's log; deep
// subtrees continue on stack segments.
ExprId rewrite_subtree(ExprId id, RewritePass& pass);
// The local fixpoint of the rule list at one node, its steps appended to `log`.
// `exhausted`, when given, tells whether it ended because every rule declined
// the final node (not on a stop). A rule that rewrites the node into one of
// `known`'s declined nodes ends it there: every rule would decline again.
ExprId apply_rules_at(ExprId id, ExprPool& pool, const RuleDispatch& rules, RunControl& control,
                      std::vector<RewriteStep>& log, bool* exhausted = nullptr,
                      const SettledNodes* known = nullptr);


// Collects the caller's facts plus the symbol-domain facts of `value` and, when
// there are any, appends the assumption pass's steps and returns its value.
ExprId finish_with_assumptions(ExprId value, ExprPool& pool, const std::vector<SideCondition>& facts,
                               std::vector<RewriteStep>& steps);

// Drains this thread's expansion-limit notes into steps.
std::vector<RewriteStep> drain_expand_limit_steps();

}  // namespace quorvane
