#pragma once
// The one way to read a node's children and to rebuild a node from new ones.
// Walks differ only in which fields they enter; `Children` names each choice.
#include <optional>
#include <span>

#include <absl/container/inlined_vector.h>

#include "kernel/expr.hpp"

namespace quorvane {

class ExprPool;

enum class Children : uint8_t {
  // Every id field in field order: bound variables, branch conditions and RootSum included.
  All,
  // All, with RootSum read as a leaf (its fields live in the scope of its own variable).
  Tree,
  // Every field but a bound variable (a quantifier's body; RootSum's polynomial and body):
  // what substitution replaces.
  Unbound,
  // What the simplifier rewrites: Unbound without branch conditions (values, then the
  // default) and without RootSum's fields.
  Rewritable,
  // Operands of sums, products, powers and calls, and BigO's argument; other kinds are leaves.
  Terms,
  // Operands of sums, products, powers (base, exponent) and calls only.
  Operands,
};

// Small nodes keep their list inline, so walks allocate nothing for them.
using ChildList = absl::InlinedVector<ExprId, 4>;

// Calls `f(child)` for each child `which` reads, in order, without building a list.
template <class F>
void for_each_child(const ExprData& node, Children which, F&& f) {
  const bool arithmetic_only = which == Children::Terms || which == Children::Operands;
  auto each = [&](const std::vector<ExprId>& v) {
    for (ExprId c : v) f(c);
  };
  switch (kind_of(node)) {
    case NodeKind::Add: return each(std::get<node::Add>(node).children);
    case NodeKind::Mul: return each(std::get<node::Mul>(node).children);
    case NodeKind::Func: return each(std::get<node::Func>(node).args);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      f(p.base);
      f(p.exp);
      return;
    }
    case NodeKind::BigO:
      if (which != Children::Operands) f(std::get<node::BigO>(node).arg);
      return;
    case NodeKind::Predicate:
      if (!arithmetic_only) each(std::get<node::Predicate>(node).args);
      return;
    case NodeKind::Piecewise: {
      if (arithmetic_only) return;
      const auto& pw = std::get<node::Piecewise>(node);
      for (auto [c, v] : pw.branches) {
        if (which != Children::Rewritable) f(c);
        f(v);
      }
      f(pw.default_value);
      return;
    }
    case NodeKind::Forall:
    case NodeKind::Exists: {
      if (arithmetic_only) return;
      const bool forall = kind_of(node) == NodeKind::Forall;
      const ExprId var = forall ? std::get<node::Forall>(node).var : std::get<node::Exists>(node).var;
      const ExprId body = forall ? std::get<node::Forall>(node).body : std::get<node::Exists>(node).body;
      if (which == Children::All || which == Children::Tree) f(var);
      f(body);
      return;
    }
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(node);
      if (which == Children::All) {
        f(r.poly);
        f(r.var);
        f(r.body);
      } else if (which == Children::Unbound) {
        f(r.poly);
        f(r.body);
      }
      return;
    }
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return;
  }
}

ChildList children(const ExprData& node, Children which);
ChildList children(const ExprPool& pool, ExprId id, Children which);

// The variable a quantifier or RootSum binds; none for other kinds.
std::optional<ExprId> bound_variable(const ExprData& node);

// The node of the same kind and fixed fields with the children `which` reads
// replaced by `kids` (same count, same order). Unchanged children in canonical
// order give back `id`; sums and products are rebuilt through the canonical constructors.
ExprId with_children(ExprPool& pool, ExprId id, std::span<const ExprId> kids, Children which = Children::All);

}  // namespace quorvane
