#pragma once
// Square roots of even powers, bounded expansion, exponential powers and
// products, and the registry's own simplifications.
#include "simplify/rule.hpp"

namespace quorvane {

// Expansions that would build more products than this are declined and noted
// on the thread's expansion-limit list (the exact cap for exponents 5 and up).
inline constexpr uint64_t kMaxExpandPowProducts = 4096;
// The cap for exponents 2 to 4 and for distributing a product over its sums.
inline constexpr uint64_t kMaxExpandProducts = uint64_t(1) << 18;

RuleResult apply_sqrt_of_even_power(ExprId id, ExprPool& pool);
RuleResult apply_expand_mul(ExprId id, ExprPool& pool);
RuleResult apply_expand_pow(ExprId id, ExprPool& pool);
RuleResult apply_exp_pow(ExprId id, ExprPool& pool);
RuleResult apply_collect_exp(ExprId id, ExprPool& pool);
RuleResult apply_primitive_simplify(ExprId id, ExprPool& pool);

// Merges the exp(·) factors of a product into one exp of the summed arguments.
std::optional<ExprId> merge_exp_factors(ExprId id, ExprPool& pool);

}  // namespace quorvane
