/*
 * Provides the walks and rebuilds of expression graphs that the term rewrites stand on. There are
 * two traversals, both on an explicit stack and both handling a shared node once: a pre-order walk
 * that can stop early, which answers the dependence questions, and a children-first one, which
 * drives the memoised rebuild. Like-term merging is a callback to that rebuild: each sum is
 * regrouped after its operands are done. Merging and term sizes both split off the rational
 * coefficient first, so terms differing only in that coefficient share one rest.
 */
#include "integrate/expr/terms.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <limits>
#include <utility>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::by_parts {

namespace {

bool is_operand_kind(NodeKind k) {
  return k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func;
}

// Calls visit once per node reachable through operands, children first.
template <class Visit>
void post_order(ExprId root, const ExprPool& pool, Visit&& visit) {
  // Each stack entry is seen twice: first to push its children, then, with the flag set, to be
  // visited once they are done. Two parents may both push a child before it is done; the later
  // entry is dropped by the check on done.
  absl::flat_hash_set<ExprId> done;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    if (done.contains(id)) {
      stack.pop_back();
      continue;
    }
    if (expanded) {
      stack.pop_back();
      done.insert(id);
      visit(id);
      continue;
    }
    // The flag is set before the children are pushed, because afterwards the back of the stack is
    // a child.
    stack.back().second = true;
    for_each_child(pool.node(id), Children::Operands, [&](ExprId c) {
      if (!done.contains(c)) stack.emplace_back(c, false);
    });
  }
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Comparing with max − b keeps the test itself from wrapping; a + b > max could not be tested
  // directly.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

bool walk_operands(ExprId e, const ExprPool& pool, const std::function<Walk(ExprId)>& visit) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Duplicates are dropped when popped, so a node with several parents may wait on the stack
    // more than once but reaches visit once.
    if (!seen.insert(id).second) continue;
    const Walk next = visit(id);
    if (next == Walk::Stop) return true;
    if (next == Walk::Skip) continue;
    const ChildList kids = children(pool, id, Children::Operands);
    // Pushed in reverse, so that the first child is popped first and the walk stays in pre-order.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return false;
}

bool any_operand_node(ExprId e, const ExprPool& pool, const std::function<bool(ExprId)>& hit) {
  return walk_operands(e, pool, [&](ExprId id) { return hit(id) ? Walk::Stop : Walk::Enter; });
}

bool free_of_var(ExprId e, ExprId x, const ExprPool& pool) {
  return !any_operand_node(e, pool, [&](ExprId id) {
    if (id == x) return true;
    const NodeKind k = pool.kind(id);
    // A hit on one of these kinds ends the walk at once, so a false answer does not prove that x
    // occurs in e.
    return k == NodeKind::Piecewise || k == NodeKind::Predicate || k == NodeKind::Forall ||
           k == NodeKind::Exists || k == NodeKind::BigO || k == NodeKind::RootSum;
  });
}

bool occurs_in(ExprId e, ExprId target, const ExprPool& pool) {
  return any_operand_node(e, pool, [&](ExprId id) { return id == target; });
}

CoefficientSplit split_rational_coefficient(ExprId t, ExprPool& pool) {
  const ExprData& n = pool.node(t);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {mpq_class(i->value.inner), pool.integer_i32(1)};
  if (const auto* r = std::get_if<node::Rational>(&n)) return {r->value.inner, pool.integer_i32(1)};
  const auto* m = std::get_if<node::Mul>(&n);
  if (!m) return {mpq_class(1), t};
  // For (2/3)·x·6·y the coefficient grows 1, 2/3, 4 and the rest is x·y. Floats stay in the rest,
  // since only exact numbers may enter c, and a product of numbers alone leaves no factors, hence
  // rest 1.
  mpq_class c(1);
  std::vector<ExprId> rest;
  for (ExprId f : m->children) {
    const ExprData& fn = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&fn)) c *= mpq_class(i->value.inner);
    else if (const auto* r = std::get_if<node::Rational>(&fn)) c *= r->value.inner;
    else rest.push_back(f);
  }
  return {c, product_of_factors(rest, pool)};
}

// Terms are alike when their rests have the same ExprId. For 2x + 3 + x/2 − 3 the groups are x
// with 5/2 and 1 with 0, so the sum becomes (5/2)·x.
ExprId merge_like_terms(ExprId e, ExprPool& pool) {
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* s = std::get_if<node::Add>(&pool.node(id));
    if (!s) return id;
    std::vector<std::pair<ExprId, mpq_class>> groups;
    absl::flat_hash_map<ExprId, std::size_t> index;
    // The operands are copied because splitting a term can add nodes to the pool, and the loop
    // must not depend on s staying valid meanwhile.
    for (ExprId t : std::vector<ExprId>(s->children)) {
      CoefficientSplit split = split_rational_coefficient(t, pool);
      // index holds positions in groups, not coefficients, which keeps the order of first
      // appearance. For a fresh rest, groups.size() is the slot that the next line fills.
      auto [it, fresh] = index.try_emplace(split.rest, groups.size());
      if (fresh) groups.emplace_back(split.rest, std::move(split.coefficient));
      else groups[it->second].second += split.coefficient;
    }
    const ExprId one = pool.integer_i32(1);
    std::vector<ExprId> terms;
    for (const auto& [rest, c] : groups) {
      // Cancelled groups vanish here; if all of them do, as in x − x, the empty list becomes 0
      // below.
      if (c == 0) continue;
      if (rest == one) terms.push_back(pool.from_rational(c));
      else if (c == 1) terms.push_back(rest);
      else terms.push_back(pool.mul({pool.from_rational(c), rest}));
    }
    if (terms.empty()) return pool.integer_i32(0);
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  });
}

uint64_t term_size(ExprId e, ExprPool& pool) {
  // x and 7·x have the same size, and a plain number counts as the size of 1, plus 1. Saturation
  // matters because a shared graph can stand for a huge tree, and a wrapped size would look tiny.
  return saturating_add(expr_tree_size(split_rational_coefficient(e, pool).rest, pool), 1);
}

ExprId product_of_factors(const std::vector<ExprId>& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer_i32(1);
  return factors.size() == 1 ? factors[0] : pool.mul(factors);
}

ExprId sum_of_terms(const std::vector<ExprId>& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

ExprId negate_simplified(ExprId e, ExprPool& pool) { return simplified(pool.mul({pool.integer_i32(-1), e}), pool); }

bool is_integer_one(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && i->value.inner == 1;
}

bool is_numeric_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value.inner == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.inner == 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return mpfr_zero_p(f->value.inner.get()) != 0;
  return false;
}

std::optional<int64_t> small_integer(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  const int64_t v = i->value.to_i64();
  // The minimum has no positive counterpart in 64 bits, so leaving it out lets the result be
  // negated without overflow.
  if (v == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return v;
}

PointValues values_at(ExprId a, ExprId b, ExprId x, double t, const ExprPool& pool) {
  F64Bindings at;
  at.emplace(x, t);
  return {try_eval_f64(a, at, pool), try_eval_f64(b, at, pool)};
}

void charge_budget() {
  if (auto r = budget_tick(); !r) throw BudgetExhausted(std::move(r.error()));
}

ExprId simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }
ExprId simplified_expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

ExprId rebuild_bottom_up(ExprId e, ExprPool& pool, const std::function<ExprId(ExprId)>& at) {
  absl::flat_hash_map<ExprId, ExprId> memo;
  post_order(e, pool, [&](ExprId id) {
    budget_poll();
    if (!is_operand_kind(pool.kind(id))) {
      memo[id] = id;
      return;
    }
    ChildList kids = children(pool, id, Children::Operands);
    // Children-first order guarantees that each operand already has its memo entry, which at()
    // relies on.
    for (ExprId& c : kids) c = memo.at(c);
    const ExprId rebuilt = with_children(pool, id, kids, Children::Operands);
    // The callback gets the node built from processed operands, not the original, and its answer
    // is stored without being walked again.
    memo[id] = at(rebuilt);
  });
  return memo.at(e);
}

}  // namespace quorvane::by_parts
