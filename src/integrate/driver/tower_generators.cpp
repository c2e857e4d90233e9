/*
 * Records a matching call before entering its operands, so exp(x + log(x)) yields the exp entry
 * first and then the log entry.
 */
#include "integrate/driver/tower_generators.hpp"

#include <absl/container/flat_hash_map.h>

#include "integrate/driver/dag_walk.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

std::vector<TowerGenerator> collect_tower_generators(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerGenerator> out;
  // Shared by the dependence tests of one walk; its entries hold for this x only.
  absl::flat_hash_map<ExprId, bool> memo;
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    if (const auto* c = std::get_if<node::Func>(&d);
        c && c->args.size() == 1 && (c->name == "exp" || c->name == "log") &&
        !is_free_of_rec(c->args[0], x, pool, memo)) {
      out.push_back({c->name == "exp" ? TowerGenerator::Kind::Exp : TowerGenerator::Kind::Log, c->args[0], e});
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

}  // namespace quorvane
