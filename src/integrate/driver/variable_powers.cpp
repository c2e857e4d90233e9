/*
 * Rewrites powers whose base and exponent both contain x as exponentials, recording each
 * replacement so the caller can undo it.
 */
#include "integrate/driver/variable_powers.hpp"

#include <absl/container/flat_hash_map.h>

#include "integrate/base/dag_rebuild.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

ExprId variable_powers_as_exp(ExprId f, ExprId x, ExprPool& pool, SubsMap& back) {
  absl::flat_hash_map<ExprId, ExprId> memo;
  auto at = [&](ExprId e) {
    const auto* p = std::get_if<node::Pow>(&pool.node(e));
    if (!p || is_free_of(p->base, x, pool) || is_free_of(p->exp, x, pool)) return e;
    const ExprId g = pool.func("exp", {pool.mul({p->exp, pool.func("log", {p->base})})});
    // emplace keeps an existing entry, so an exponential met again still maps to its first power.
    back.emplace(g, e);
    return g;
  };
  return rebuild_dag(f, pool, memo, at);
}

}  // namespace quorvane
