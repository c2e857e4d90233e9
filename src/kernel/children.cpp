/*
 * Lists a node's children and rebuilds a node from a changed list. children collects what
 * for_each_child visits, and with_children expects `kids` in that same order for the same `which`,
 * so a caller can list, replace and rebuild. The old node is left as it is: different children
 * lead to another node in the pool.
 */
#include "kernel/children.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

ChildList children(const ExprData& node, Children which) {
  ChildList out;
  for_each_child(node, which, [&](ExprId c) { out.push_back(c); });
  return out;
}

ChildList children(const ExprPool& pool, ExprId id, Children which) { return children(pool.node(id), which); }

std::optional<ExprId> bound_variable(const ExprData& node) {
  if (const auto* q = std::get_if<node::Forall>(&node)) return q->var;
  if (const auto* e = std::get_if<node::Exists>(&node)) return e->var;
  if (const auto* r = std::get_if<node::RootSum>(&node)) return r->var;
  return std::nullopt;
}

ExprId with_children(ExprPool& pool, ExprId id, std::span<const ExprId> kids, Children which) {
  const ExprData& n = pool.node(id);  // pool entries never move, so `n` outlives the interning below
  auto list = [&] { return std::vector<ExprId>(kids.begin(), kids.end()); };
  // Variadic kinds compare in place: rebuilding a wide sum must not copy its old children.
  switch (kind_of(n)) {
    case NodeKind::Add: {
      const auto& old = std::get<node::Add>(n).children;
      if (std::ranges::equal(old, kids) && std::ranges::is_sorted(old)) return id;
      return pool.add_of(kids);
    }
    case NodeKind::Mul: {
      const auto& old = std::get<node::Mul>(n).children;
      // Factors that do not commute may be stored unsorted; such a product goes through mul_of
      // even when nothing changed.
      if (std::ranges::equal(old, kids) && std::ranges::is_sorted(old)) return id;
      return pool.mul_of(kids);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (std::ranges::equal(f.args, kids)) return id;
      return pool.func_of(f.name, kids);
    }
    default: break;
  }
  const ChildList old = children(n, which);
  // Keeps the indexing below in range, because `kids` must then have the layout that `which` gives
  // for this kind. Sums, products and calls have returned before this check.
  if (old.size() != kids.size()) fatal("with_children: the child count does not match the node");
  // A kind that `which` reads as a leaf compares two empty lists here and gives back `id`.
  if (std::ranges::equal(old, kids)) return id;
  switch (kind_of(n)) {
    case NodeKind::Pow: return pool.pow(kids[0], kids[1]);
    case NodeKind::Predicate: return pool.predicate(std::get<node::Predicate>(n).kind, list());
    case NodeKind::Piecewise: {
      node::Piecewise pw = std::get<node::Piecewise>(n);
      // With two branches, Rewritable lists v0, v1, default (three kids), while All, Tree and
      // Unbound list c0, v0, c1, v1, default (five). Terms and Operands have returned above.
      const bool values_only = which == Children::Rewritable;
      for (size_t i = 0; i < pw.branches.size(); ++i) {
        if (values_only)
          pw.branches[i].second = kids[i];
        else
          pw.branches[i] = {kids[2 * i], kids[2 * i + 1]};
      }
      pw.default_value = kids.back();
      return pool.intern(std::move(pw));
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(n);
      // Two kids mean that `which` read the variable too (All, Tree); a single kid is the body,
      // and the old variable is kept.
      return pool.forall(kids.size() == 2 ? kids[0] : q.var, kids.back());
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(n);
      return pool.exists(kids.size() == 2 ? kids[0] : q.var, kids.back());
    }
    case NodeKind::BigO: return pool.big_o(kids[0]);
    case NodeKind::RootSum: {
      // All lists polynomial, variable, body; Unbound leaves out the variable, which then comes
      // from the old node.
      if (kids.size() == 3) return pool.intern(node::RootSum{kids[0], kids[1], kids[2]});
      return pool.intern(node::RootSum{kids[0], std::get<node::RootSum>(n).var, kids[1]});
    }
    default: return id;  // atoms have no children, so an empty list always matched above
  }
}

}  // namespace quorvane
