/*
 * Turns predicates and symbol domains into facts about expressions, and facts into text.
 * Predicates are read through nested conjunctions and symbol domains through the whole expression
 * graph, both with explicit stacks, so deep input does not use up the call stack. The domain walk
 * adds each fact through a duplicate check, while facts read from a predicate are listed as they
 * come, repeats included.
 */
#include "kernel/side_condition.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <utility>

#include "base/depth_guard.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/id_pages.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

namespace {

std::string render_or_placeholder(const ExprPool& pool, ExprId id) {
  uint32_t depth = pool.entry(id).depth;
  // The depth is tested before plain_text is called, so an expression over the limit is never
  // handed to the printer.
  if (depth > kDepthLimit) return fmt::format("<expression too deep to render: depth {}>", depth);
  return plain_text(pool, id);
}

void append_facts(ExprId p, const ExprPool& pool, std::vector<SideCondition>& out) {
  // Conjunctions nest; walk them with an explicit stack in argument order.
  std::vector<ExprId> stack{p};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    const auto* pred = std::get_if<node::Predicate>(&pool.node(cur));
    // A conjunct that is not a predicate states no fact; the rest of the stack is still read.
    if (!pred) continue;
    const auto& a = pred->args;
    switch (pred->kind) {
      case PredicateKind::Lt:
        // Only a literal zero on the left counts: 0 < x gives x > 0, while x < 0 or 1 < x gives
        // nothing.
        if (a.size() == 2 && is_zero_expr(a[0], pool)) out.push_back(SideCondition::positive(a[1]));
        break;
      case PredicateKind::Gt:
        if (a.size() == 2 && is_zero_expr(a[1], pool)) out.push_back(SideCondition::positive(a[0]));
        break;
      case PredicateKind::Ne:
        if (a.size() == 2) {
          if (is_zero_expr(a[1], pool))
            out.push_back(SideCondition::non_zero(a[0]));
          else if (is_zero_expr(a[0], pool))
            out.push_back(SideCondition::non_zero(a[1]));
        }
        break;
      case PredicateKind::And:
        // Pushed last to first, so the first argument is popped first: for And(x > 0, y ≠ 0) the
        // fact about x is listed before the one about y.
        for (auto it = a.rbegin(); it != a.rend(); ++it) stack.push_back(*it);
        break;
      default: break;
    }
  }
}

}  // namespace

std::string side_condition_text(const ExprPool& pool, const SideCondition& sc) {
  std::string e = render_or_placeholder(pool, sc.expr);
  switch (sc.kind) {
    case SideCondition::Kind::NonZero: return e + " \u2260 0";
    case SideCondition::Kind::Positive: return e + " > 0";
    case SideCondition::Kind::InDomain: return e + " \u2208 " + domain_name(sc.domain);
  }
  // Reached only when kind holds none of the three enumerators.
  return e;
}

bool is_zero_expr(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return sgn(q->value.inner) == 0;
  return false;
}

std::vector<SideCondition> facts_from_predicate(ExprId predicate, const ExprPool& pool) {
  std::vector<SideCondition> out;
  append_facts(predicate, pool, out);
  return out;
}

// A linear scan that keeps the first occurrence in place, so the list stays in the order the facts
// were found. Equality ignores the domain except for InDomain.
void add_fact_once(std::vector<SideCondition>& facts, const SideCondition& sc) {
  for (const SideCondition& f : facts)
    if (f == sc) return;
  facts.push_back(sc);
}

void collect_symbol_facts(const ExprPool& pool, ExprId root, std::vector<SideCondition>& facts) {
  // A visited set keeps shared subtrees from being walked again; that finds the
  // same facts in the same first-occurrence order as walking every occurrence.
  if (!pool.entry(root).domain_facts) return;  // the usual case: no walk, no table
  std::vector<ExprId> stack{root};
  IdPages<uint8_t> seen;
  absl::flat_hash_set<ExprId> seen_private;  // a parallel worker's own nodes
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    const PoolEntry& e = pool.entry(cur);  // an id the pool lacks: the pool raises its fatal error
    if (!e.domain_facts) continue;  // nothing below has a fact to give
    const ExprData& n = e.node;
    // Private ids lie above every shared id, so they go to a hash set instead of the table indexed
    // by raw id. Both branches yield true when the node was seen before: insert reports no new
    // element, or exchange returns the mark 1 left by the earlier visit.
    if (ExprPool::is_private(cur) ? !seen_private.insert(cur).second : std::exchange(seen.at(raw(cur)), uint8_t(1)))
      continue;
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->domain == Domain::Positive) {
        add_fact_once(facts, SideCondition::positive(cur));
        add_fact_once(facts, SideCondition::non_zero(cur));
      } else if (s->domain == Domain::NonZero) {
        add_fact_once(facts, SideCondition::non_zero(cur));
      }
      continue;
    }
    const ChildList kids = children(n, Children::All);
    // Reversed so that the first child is popped next, which makes the walk pre-order from left to
    // right.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

}  // namespace quorvane
