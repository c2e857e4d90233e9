#pragma once
// Logarithm-of-exponential cancellation and exponential products and powers.
#include "simplify/rule.hpp"

namespace quorvane {

RuleResult apply_log_of_exp(ExprId id, ExprPool& pool);
RuleResult apply_product_of_exps(ExprId id, ExprPool& pool);
RuleResult apply_pow_of_exp(ExprId id, ExprPool& pool);

}  // namespace quorvane
