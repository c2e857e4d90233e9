/*
 * Answers questions about expression graphs: whether a target occurs free, which symbols appear,
 * what their domains imply, and what constant trees are worth. Most walks keep their own stack and
 * remember visited nodes, so shared nodes are not walked again. The exact 64-bit reading recurses
 * instead, bounded by a depth argument, and gives up on overflow.
 */
#include "kernel/structural.hpp"

#include <algorithm>

#include "base/depth_guard.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"

namespace quorvane {

namespace {

// The children in which `target` could occur free. A binder of `target`
// (quantifier or root sum over it) hides it; the binder's own variable is
// not an occurrence.
ChildList free_occurrence_children(const ExprData& d, ExprId target) {
  // With no children to walk, the binder's frame finishes at once as free of the target.
  if (bound_variable(d) == target) return {};
  return children(d, Children::Unbound);
}

}  // namespace

// The memo holds answers for one target only; reusing it with another target would return wrong
// results. Children are tried in order, and the first that contains the target settles every frame
// above it. For x + y·z and target z, x is free, y is free, z is not, so the product and then the
// sum are stored as false.
bool is_free_of_rec(ExprId node, ExprId target, const ExprPool& pool, absl::flat_hash_map<ExprId, bool>& memo) {
  // An answer without a walk: the target, a memo hit, or a kind not entered.
  auto known = [&](ExprId n) -> std::optional<bool> {
    // Tested before the memo and the leaf kinds, so a target that is itself a symbol or number is
    // not recorded as free of itself.
    if (n == target) return false;
    if (auto it = memo.find(n); it != memo.end()) return it->second;
    // Relies on the order of NodeKind: a kind with children placed at or before Float would be
    // taken for a leaf and never entered.
    if (pool.kind(n) <= NodeKind::Float) {  // symbols and numbers: the leaf kinds come first
      memo.emplace(n, true);
      return true;
    }
    return std::nullopt;
  };
  if (auto r = known(node)) return *r;
  struct Frame {
    ExprId id;
    ChildList kids;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({node, free_occurrence_children(pool.node(node), target)});
  std::optional<bool> returned;
  while (true) {
    Frame& f = stack.back();
    // A false from the last child ends this frame without looking at its remaining children; a
    // true only lets the loop go on to the next one.
    bool finished_false = returned == std::optional<bool>(false);
    returned.reset();
    if (finished_false || f.next == f.kids.size()) {
      bool free = !finished_false;
      memo[f.id] = free;
      stack.pop_back();
      if (stack.empty()) return free;
      returned = free;
      continue;
    }
    ExprId c = f.kids[f.next++];
    if (auto r = known(c)) {
      returned = *r;
      continue;
    }
    // The push may move the frames in memory, so f must not be used after it; the loop fetches the
    // top again.
    stack.push_back({c, free_occurrence_children(pool.node(c), target)});
  }
}

bool is_free_of(ExprId expr, ExprId target, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> memo;
  return is_free_of_rec(expr, target, pool, memo);
}

bool mentions_imaginary_unit(ExprId expr, const ExprPool& pool) {
  return walk_dag(expr, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (is_imaginary_unit(pool, id)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

void collect_symbols(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId>& set) {
  // Nodes are marked when pushed, not when popped, so each one enters the stack at most once
  // however many parents share it.
  absl::flat_hash_set<ExprId> seen{expr};
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    ExprId n = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(n);
    if (kind_of(d) == NodeKind::Symbol) set.insert(n);
    for (ExprId c : children(d, Children::All))
      if (seen.insert(c).second) stack.push_back(c);
  }
}

// Does one step of a walk whose loop belongs to the caller, which pops the next id from
// state.stack and calls again. No visited set is kept here, so a shared symbol may come up more
// than once; add_fact_once keeps its facts from repeating.
void collect_positive_facts(const ExprPool& pool, ExprId n, FactWalkState& state) {
  state.current = n;
  const ExprData& d = pool.node(n);
  if (const auto* s = std::get_if<node::Symbol>(&d)) {
    if (s->domain == Domain::Positive) {
      add_fact_once(state.facts, SideCondition::positive(n));
      add_fact_once(state.facts, SideCondition::non_zero(n));
    } else if (s->domain == Domain::NonZero) {
      add_fact_once(state.facts, SideCondition::non_zero(n));
    }
    return;
  }
  ChildList kids = children(d, Children::All);
  state.stack.insert(state.stack.end(), kids.rbegin(), kids.rend());
}

std::optional<int64_t> expr_as_i64(ExprId expr, const ExprPool& pool, unsigned depth) {
  // The recursion follows `depth`; trees deeper than the depth guard are not read.
  depth = std::min(depth, unsigned(kDepthLimit) + 1);
  // Each level uses up one unit of depth, so a depth of 1 reads a bare integer, and a sum of
  // integers needs 2.
  if (depth == 0) return std::nullopt;
  const ExprData& d = pool.node(expr);
  switch (kind_of(d)) {
    case NodeKind::Integer: {
      const BigInt& v = std::get<node::Integer>(d).value;
      if (!v.fits_i64()) return std::nullopt;
      return v.to_i64();
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      bool is_add = kind_of(d) == NodeKind::Add;
      const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      int64_t acc = is_add ? 0 : 1;
      for (ExprId c : kids) {
        auto v = expr_as_i64(c, pool, depth - 1);
        if (!v) return std::nullopt;
        // Every partial result must fit, not just the final one: adding 1 and then -1 to the
        // largest int64_t fails at the first addition.
        bool overflow = is_add ? __builtin_add_overflow(acc, *v, &acc) : __builtin_mul_overflow(acc, *v, &acc);
        if (overflow) return std::nullopt;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(d);
      auto b = expr_as_i64(pw.base, pool, depth - 1);
      auto e = expr_as_i64(pw.exp, pool, depth - 1);
      if (!b || !e || *e < 0 || *e > 32) return std::nullopt;
      int64_t result = 1, base = *b;
      for (int64_t k = *e; k > 0; k >>= 1) {
        if ((k & 1) && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
        // The squaring is skipped on the last bit, where its result would not be used. For 2^32
        // the base reaches 2^32 when k is 1 and the result becomes 2^32; one more squaring would
        // overflow and reject a value that fits.
        if (k > 1 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
      }
      return result;
    }
    default: return std::nullopt;
  }
}

// Reads a single number node and does no arithmetic: a sum of two integers gives nullopt, as does
// a Float.
std::optional<mpq_class> expr_as_rational(ExprId expr, const ExprPool& pool) {
  const ExprData& d = pool.node(expr);
  if (const auto* i = std::get_if<node::Integer>(&d)) return mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner;
  return std::nullopt;
}

uint64_t expr_tree_size(ExprId e, const ExprPool& pool) {
  // Post-order over the DAG with one size per node.
  absl::flat_hash_map<ExprId, uint64_t> size;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  const auto add = [](uint64_t a, uint64_t b) {
    uint64_t s = 0;
    // Sticks at UINT64_MAX, so a saturated size stays saturated in every node above it.
    return __builtin_add_overflow(a, b, &s) ? UINT64_MAX : s;
  };
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    // A node can be pushed by several parents before its size is known; the later copies are
    // dropped here.
    if (size.contains(n)) continue;
    const ExprData& d = pool.node(n);
    const NodeKind k = kind_of(d);
    const bool counted = k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Func || k == NodeKind::Pow;
    if (!counted) {
      size.emplace(n, 0);
      continue;
    }
    const ChildList kids = children(d, Children::Operands);
    if (!expanded) {
      // The node goes back below its children marked as expanded, so by its second visit all their
      // sizes are stored and size.at cannot fail.
      stack.push_back({n, true});
      for (ExprId c : kids)
        if (!size.contains(c)) stack.push_back({c, false});
      continue;
    }
    uint64_t total = 0;
    // For x^2 + y the power is (0 + 1) + (0 + 1) = 2, and the sum is (2 + 1) + (0 + 1) = 4.
    for (ExprId c : kids) total = add(total, add(size.at(c), 1));
    size.emplace(n, total);  // a power: size(b) + 1 + size(k) + 1
  }
  return size.at(e);
}

}  // namespace quorvane
