#pragma once
// Graphviz DOT text of an expression's node graph: one box per distinct node
// that the expression reaches, one arrow per parent-child link. Shared
// subexpressions are drawn once, so the picture shows the hash-consed graph.
#include <string>
#include <unordered_set>

#include "kernel/pool.hpp"

namespace quorvane {

std::string expr_to_dot(const ExprPool& pool, ExprId id);
// Appends the lines of id and of everything below it not yet in `visited`.
void plot_dot_node(const ExprPool& pool, ExprId id, std::string& out, std::unordered_set<ExprId>& visited);

}  // namespace quorvane
