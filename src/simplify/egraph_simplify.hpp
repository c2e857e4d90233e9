#pragma once
// Simplification by equality saturation: the expression becomes a term of the
// rule program, the engine saturates and extracts the cheapest equal term, and
// three bottom-up passes tidy what comes back. It never fails: whatever goes
// wrong in the engine, the input comes back (after the passes).
#include <absl/container/flat_hash_set.h>

#include "kernel/step_log.hpp"
#include "simplify/egraph_program.hpp"

namespace quorvane {

DerivedExpr simplify_egraph(ExprId expr, ExprPool& pool);
DerivedExpr simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config);

// Every distinct node reachable from id, the node itself included; the
// budget is polled at every node (throws BudgetExhausted).
void collect_subterms(ExprId id, const ExprPool& pool, absl::flat_hash_set<ExprId>& set);

ExprId fold_integer_powers(ExprId id, ExprPool& pool);
ExprId merge_symbol_terms(ExprId id, ExprPool& pool);
ExprId tidy_after_egraph(ExprId id, ExprPool& pool);

}  // namespace quorvane
