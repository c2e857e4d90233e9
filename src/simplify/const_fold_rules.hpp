#pragma once
// Exact evaluation of the constant parts of sums, products, powers and a fixed
// table of elementary functions at special arguments; square roots of numbers
// give up their square factors (√8 = 2·√2, √(49/25) = 7/5).
#include "simplify/rule.hpp"

namespace quorvane {

// Exact integer powers whose result would pass this many bits are left unevaluated.
inline constexpr uint64_t kMaxFoldedPowerBits = uint64_t(1) << 22;

RuleResult apply_const_fold(ExprId id, ExprPool& pool);
RuleResult apply_sqrt_integer(ExprId id, ExprPool& pool);

}  // namespace quorvane
