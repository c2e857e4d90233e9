#pragma once
// The named simplifiers the rest of the system calls.
#include <expected>
#include <span>
#include <vector>

#include "base/depth_guard.hpp"
#include "simplify/engine.hpp"

namespace quorvane {

DerivedExpr simplify(ExprId expr, ExprPool& pool);
DerivedExpr simplify_expanded(ExprId expr, ExprPool& pool);
DerivedExpr simplify_trig(ExprId expr, ExprPool& pool);
DerivedExpr simplify_trig_normal_form(ExprId expr, ExprPool& pool);
DerivedExpr simplify_log_exp(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts);
// The whole default list, as `simplify` runs it.
DerivedExpr collect_like_terms(ExprId expr, ExprPool& pool);
DerivedExpr simplify_pauli(ExprId expr, ExprPool& pool);
DerivedExpr simplify_clifford_orthogonal(ExprId expr, ExprPool& pool);
// Runs the given list alone (facts empty, 100 passes, no expansion).
DerivedExpr simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules);
// One result per input, in input order, with one pass memo shared per pass.
std::vector<DerivedExpr> simplify_many(std::span<const ExprId> exprs, ExprPool& pool);

// Refuses an expression deeper than the limit only when the assumption pass would run on it.
std::expected<void, DepthLimitExceeded> check_simplify_depth(const ExprPool& pool, ExprId expr);

}  // namespace quorvane
