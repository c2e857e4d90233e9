#pragma once
// One walk over the distinct nodes below a root, for structural questions:
// each shared node is visited once, so nested squarings (a few dozen nodes
// standing for a tree of 2^60 leaves) cost their node count. The caller's
// visitor decides which children to enter and when to stop, and polls the
// budget where the question is long.
#include <absl/container/flat_hash_set.h>

#include <vector>

#include "kernel/children.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Calls `visit(id, node, enter)` once per node reached from root, parents
// before children and children in the order they are entered; `enter(child)`
// schedules a child. A visitor returning true ends the walk, and walk_dag
// then returns true.
template <class Visit>
bool walk_dag(ExprId root, const ExprPool& pool, Visit&& visit) {
  absl::flat_hash_set<ExprId> seen{root};
  std::vector<ExprId> stack{root};
  ChildList next;
  const auto enter = [&](ExprId c) { next.push_back(c); };
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    next.clear();
    if (visit(e, pool.node(e), enter)) return true;
    for (std::size_t i = next.size(); i-- > 0;)  // reversed, so they are taken in order
      if (seen.insert(next[i]).second) stack.push_back(next[i]);
  }
  return false;
}

}  // namespace quorvane
