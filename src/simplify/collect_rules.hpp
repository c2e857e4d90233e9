#pragma once
// Merging like terms of a sum and like factors of a product, recognised by id.
#include "simplify/rule.hpp"

namespace quorvane {

RuleResult apply_collect_add_terms(ExprId id, ExprPool& pool);
RuleResult apply_collect_mul_factors(ExprId id, ExprPool& pool);

}  // namespace quorvane
