/*
 * Each function here takes the id of one expression and the pool that holds it and answers with a
 * RuleResult, so all of them share one signature and a caller can treat them alike.
 */
#pragma once
// Trigonometric and hyperbolic identities; arguments are compared by id only.
#include "simplify/rule.hpp"

namespace quorvane {

RuleResult apply_sin_neg(ExprId id, ExprPool& pool);
RuleResult apply_cos_neg(ExprId id, ExprPool& pool);
RuleResult apply_tan_expand(ExprId id, ExprPool& pool);
RuleResult apply_sin_sq_plus_cos_sq(ExprId id, ExprPool& pool);
RuleResult apply_pythagorean_multi_angle(ExprId id, ExprPool& pool);
RuleResult apply_cosh_sq_minus_sinh_sq(ExprId id, ExprPool& pool);
RuleResult apply_sin_double_angle(ExprId id, ExprPool& pool);
RuleResult apply_cos_double_angle(ExprId id, ExprPool& pool);
RuleResult apply_sin_angle_sub(ExprId id, ExprPool& pool);
RuleResult apply_cos_angle_sub(ExprId id, ExprPool& pool);

}  // namespace quorvane
