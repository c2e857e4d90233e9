#pragma once
// Logarithm-of-exponential cancellation and exponential products and powers.
#include "simplify/rule.hpp"

namespace quorvane {

// log(exp u) = u where u is real; for a complex u the principal logarithm
// differs by a multiple of 2πi (log(e^(10i)) = 10i − 4πi). Every engine that
// cancels the pair asks this one fold.
std::optional<ExprId> fold_log_of_exp(ExprId id, const ExprPool& pool);

RuleResult apply_log_of_exp(ExprId id, ExprPool& pool);
RuleResult apply_product_of_exps(ExprId id, ExprPool& pool);
RuleResult apply_pow_of_exp(ExprId id, ExprPool& pool);

}  // namespace quorvane
