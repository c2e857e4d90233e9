/*
 * Each rule tests one node and returns a single step, or nothing when it does not apply; those
 * that erase a factor or power also record where the result holds, such as x ≠ 0 for x^0 = 1.
 */
#pragma once
// Flattening, canonical order and the trivial cases of arithmetic.
#include "simplify/rule.hpp"

namespace quorvane {

RuleResult apply_flatten_mul(ExprId id, ExprPool& pool);
RuleResult apply_flatten_add(ExprId id, ExprPool& pool);
RuleResult apply_mul_zero(ExprId id, ExprPool& pool);
RuleResult apply_add_zero(ExprId id, ExprPool& pool);
RuleResult apply_mul_one(ExprId id, ExprPool& pool);
RuleResult apply_pow_zero(ExprId id, ExprPool& pool);
RuleResult apply_pow_one(ExprId id, ExprPool& pool);
RuleResult apply_canonical_order(ExprId id, ExprPool& pool);
RuleResult apply_distribute_neg_over_add(ExprId id, ExprPool& pool);

}  // namespace quorvane
