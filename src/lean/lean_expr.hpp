#pragma once
// Pool expressions as fully parenthesised Lean 4 terms over ℝ. The printer
// follows the node structure child by child and never simplifies. A node with
// no Lean form (a piecewise, a predicate, an unknown function, infinity, a
// non-finite float) is written as the unprintable marker, which withholds any
// certificate that contains it. Integers of any size are written exactly.
#include <string>
#include <vector>

#include "lean/lean_scope.hpp"

namespace quorvane::lean {

std::string lean_expr(LeanScope& scope, ExprId id, bool negation_form = false);
std::vector<std::string> lean_child_texts(LeanScope& scope, const std::vector<ExprId>& ids, bool negation_form);
std::vector<ExprId> factors_without_minus_one(const ExprPool& pool, const std::vector<ExprId>& factors);

}  // namespace quorvane::lean
