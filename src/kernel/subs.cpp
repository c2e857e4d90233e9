#include "kernel/subs.hpp"

#include <memory>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

namespace {

// Post-order rebuild over an explicit stack. `Step` decides, per (node,
// scope), whether the node is replaced outright (a leaf answer), which scope
// its children are read in, and how the parent is rebuilt from the results.
template <class Policy>
ExprId rebuild_walk(ExprId root, ExprPool& pool, Policy& policy) {
  struct Frame {
    ExprId id;
    uint32_t scope;
    std::vector<ExprId> kids;
    uint32_t child_scope;
    size_t next = 0;
  };
  using Key = std::pair<uint32_t, ExprId>;
  absl::flat_hash_map<Key, ExprId> done;
  std::vector<Frame> stack;
  auto enter = [&](ExprId id, uint32_t scope) -> std::optional<ExprId> {
    if (auto it = done.find(Key{scope, id}); it != done.end()) return it->second;
    policy.poll();
    if (auto leaf = policy.leaf(id, scope)) {
      done.emplace(Key{scope, id}, *leaf);
      return leaf;
    }
    const ExprData& d = pool.node(id);
    ChildList kids = children(d, Children::Unbound);
    stack.push_back({id, scope, {kids.begin(), kids.end()}, policy.child_scope(id, scope)});
    return std::nullopt;
  };
  if (auto r = enter(root, 0)) return *r;
  while (true) {
    size_t top = stack.size() - 1;
    if (stack[top].next < stack[top].kids.size()) {
      size_t i = stack[top].next;
      // A child that needs its own frame is pushed; once it is done, index i
      // is visited again and finds its result.
      if (auto r = enter(stack[top].kids[i], stack[top].child_scope)) {
        stack[top].kids[i] = *r;
        stack[top].next++;
      }
      continue;
    }
    Frame& f = stack[top];
    ExprId result = policy.build(f.id, std::move(f.kids), pool);
    Key key{f.scope, f.id};
    stack.pop_back();
    done.emplace(key, result);
    if (stack.empty()) return result;
  }
}

struct SubsPolicy {
  std::vector<const SubsMap*> scopes;
  std::vector<std::unique_ptr<SubsMap>> owned;
  absl::flat_hash_map<std::pair<uint32_t, ExprId>, uint32_t> derived;
  const ExprPool& pool;
  bool polled = false;

  void poll() {
    if (polled) budget_poll();
  }

  std::optional<ExprId> leaf(ExprId id, uint32_t scope) {
    const SubsMap& m = *scopes[scope];
    if (auto it = m.find(id); it != m.end()) return it->second;
    switch (pool.kind(id)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return id;
      default: return std::nullopt;
    }
  }

  // A binder's body (quantifier, root sum) is read with its bound variable
  // removed from the map.
  uint32_t child_scope(ExprId id, uint32_t scope) {
    const ExprData& d = pool.node(id);
    const std::optional<ExprId> var = bound_variable(d);
    if (!var || !scopes[scope]->contains(*var)) return scope;
    auto [it, fresh] = derived.try_emplace({scope, *var}, uint32_t(scopes.size()));
    if (fresh) {
      owned.push_back(std::make_unique<SubsMap>(*scopes[scope]));
      owned.back()->erase(*var);
      scopes.push_back(owned.back().get());
    }
    return it->second;
  }

  ExprId build(ExprId id, const std::vector<ExprId>& kids, ExprPool& p) {
    return with_children(p, id, kids, Children::Unbound);
  }
};

struct FoldPolicy {
  const ExprPool& pool;

  void poll() {}

  std::optional<ExprId> leaf(ExprId id, uint32_t) {
    switch (pool.kind(id)) {
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow:
      case NodeKind::Func:
      case NodeKind::Predicate:
      case NodeKind::Piecewise: return std::nullopt;
      default: return id;
    }
  }
  uint32_t child_scope(ExprId, uint32_t scope) { return scope; }

  static bool is_predicate_kind(const ExprPool& p, ExprId id, PredicateKind k) {
    const auto* pr = std::get_if<node::Predicate>(&p.node(id));
    return pr && pr->kind == k;
  }

  ExprId build(ExprId id, std::vector<ExprId> kids, ExprPool& p) {
    const ExprData& d = p.node(id);
    if (const auto* pr = std::get_if<node::Predicate>(&d)) {
      auto decided = eval_const_relation(pr->kind, kids, p);
      if (decided) return *decided ? p.pred_true() : p.pred_false();
      return p.predicate(pr->kind, std::move(kids));
    }
    if (kind_of(d) != NodeKind::Piecewise) return with_children(p, id, kids, Children::Unbound);
    std::vector<std::pair<ExprId, ExprId>> kept;
    for (size_t i = 0; i + 1 < kids.size(); i += 2) {
      ExprId cond = kids[i], value = kids[i + 1];
      // A true condition ends the list: its value is the default of what is
      // still undecided in front of it (the folded value is a fixpoint).
      if (is_predicate_kind(p, cond, PredicateKind::True)) {
        if (kept.empty()) return value;
        return p.piecewise(std::move(kept), value);
      }
      if (!is_predicate_kind(p, cond, PredicateKind::False)) kept.emplace_back(cond, value);
    }
    if (kept.empty()) return kids.back();
    return p.piecewise(std::move(kept), kids.back());
  }
};

}  // namespace

ExprId subs(ExprId expr, const SubsMap& mapping, ExprPool& pool) {
  SubsPolicy policy{{&mapping}, {}, {}, pool};
  return rebuild_walk(expr, pool, policy);
}

ExprId subs_polled(ExprId expr, const SubsMap& mapping, ExprPool& pool) {
  SubsPolicy policy{{&mapping}, {}, {}, pool, true};
  return rebuild_walk(expr, pool, policy);
}

ExprId fold_decided_conditions(ExprId expr, ExprPool& pool) {
  FoldPolicy policy{pool};
  return rebuild_walk(expr, pool, policy);
}

}  // namespace quorvane
