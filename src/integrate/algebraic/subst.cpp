/*
 * Tells whether a RootSum node occurs in an expression by walking its operand children and
 * answering true at a hit.
 */
#include "integrate/algebraic/subst.hpp"

#include "integrate/driver/dag_walk.hpp"

namespace quorvane {

bool contains_rootsum(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [](ExprId, const ExprData& d, auto enter) {
    if (std::holds_alternative<node::RootSum>(d)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace quorvane
