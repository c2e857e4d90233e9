#pragma once
// One bottom-up rebuild of an expression, for the rewrites the driver makes
// where an integrand enters and where its answer leaves.
#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Rebuilds e bottom-up through `at`, which rewrites one node whose children
// are already rebuilt; shared nodes are rebuilt once. Past depth 512 a
// subtree is left as it is.
template <class At>
ExprId rebuild_dag(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, At& at, uint32_t depth = 0) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  if (depth > 512) return e;
  budget_poll();
  ChildList kids;
  for_each_child(pool.node(e), Children::All, [&](ExprId c) { kids.push_back(c); });
  ChildList mapped;
  for (ExprId c : kids) mapped.push_back(rebuild_dag(c, pool, memo, at, depth + 1));
  const ExprId out = at(kids.empty() || std::ranges::equal(kids, mapped) ? e : with_children(pool, e, mapped));
  memo.emplace(e, out);
  return out;
}

}  // namespace quorvane
