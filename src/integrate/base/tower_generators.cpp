#include "integrate/base/tower_generators.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "kernel/structural.hpp"

namespace quorvane {

void collect_tower_generators(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerGenerator>& out) {
  absl::flat_hash_map<ExprId, bool> memo;
  const auto known = [&](ExprId n) {
    for (const TowerGenerator& g : out)
      if (g.node == n) return true;
    return false;
  };
  // Pre-order by first visit: a node shared by two branches counts where the
  // walk meets it first, so children are pushed in reverse and a node is
  // skipped when it is popped again.
  absl::flat_hash_set<ExprId> visited;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const ExprData& d = pool.node(id);
    switch (kind_of(d)) {
      case NodeKind::Add:
      case NodeKind::Mul: {
        const auto& ch = kind_of(d) == NodeKind::Add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        for (size_t i = ch.size(); i-- > 0;) stack.push_back(ch[i]);
        break;
      }
      case NodeKind::Pow:
        stack.push_back(std::get<node::Pow>(d).exp);
        stack.push_back(std::get<node::Pow>(d).base);
        break;
      case NodeKind::Func: {
        const auto& c = std::get<node::Func>(d);
        if (c.args.size() != 1) break;
        if ((pool.head(id) == Head::exp || pool.head(id) == Head::log) && !is_free_of_rec(c.args[0], x, pool, memo) && !known(id))
          out.push_back({pool.head(id) == Head::exp ? TowerKind::Exp : TowerKind::Log, c.args[0], id});
        stack.push_back(c.args[0]);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace quorvane
