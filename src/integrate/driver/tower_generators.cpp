#include "integrate/driver/tower_generators.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "kernel/children.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

std::vector<TowerGenerator> collect_tower_generators(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerGenerator> out;
  absl::flat_hash_map<ExprId, bool> memo;
  absl::flat_hash_set<ExprId> seen{f};
  std::vector<ExprId> stack{f};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(e);
    if (const auto* c = std::get_if<node::Func>(&d);
        c && c->args.size() == 1 && (c->name == "exp" || c->name == "log") &&
        !is_free_of_rec(c->args[0], x, pool, memo)) {
      out.push_back({c->name == "exp" ? TowerGenerator::Kind::Exp : TowerGenerator::Kind::Log, c->args[0], e});
    }
    const ChildList kids = children(d, Children::Operands);
    for (std::size_t i = kids.size(); i-- > 0;)  // reversed: taken in order, outer first
      if (seen.insert(kids[i]).second) stack.push_back(kids[i]);
  }
  return out;
}

}  // namespace quorvane
