#pragma once
// Parallel variants of the rewrite engine on the work-stealing pool: fork-join
// over wide sums and products, and level-by-level over node heights. Workers
// create their nodes privately and the results join the pool in a fixed order
// (kernel/private_nodes.hpp), so a run gives the same value and log in every
// process and on any number of threads.
#include "simplify/engine.hpp"

namespace quorvane {

// Sums and products with more children than this rewrite them in parallel.
inline constexpr size_t kForkMinChildren = 4;
// Levels with at least this many nodes are processed in parallel.
inline constexpr size_t kParallelLevelMin = 8;

DerivedExpr simplify_par(ExprId expr, ExprPool& pool);
DerivedExpr simplify_redex(ExprId expr, ExprPool& pool);
DerivedExpr simplify_auto(ExprId expr, ExprPool& pool);
// True: level scheduling suits the expression (or the pool has fewer than 8 workers).
bool prefer_level_scheduled(ExprId expr, const ExprPool& pool);

}  // namespace quorvane
