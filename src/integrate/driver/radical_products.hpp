#pragma once
// Products of square roots √p·√q are not √(p·q) on the whole line: at x = −2,
// √x·√(x + 1) is −√2 while √(x + x²) is √2. An antiderivative found for the
// merged root M = √(p·q) uses only M² = p·q and M′ = (p·q)′/(2M), and both
// hold for M = √p·√q as well; so the merged root is split back in the answer,
// which then holds wherever the integrand has a value, and the gate (which
// samples negative and complex points) decides.
#include <optional>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// F with every root (or half-integer power) of a product p·q of two radicands
// of f written as √p·√q; none when F has no such root.
std::optional<ExprId> split_merged_roots(ExprId F, ExprId f, ExprId x, ExprPool& pool);

// f with each product of two roots merged, integrated, and the roots split
// back in the answer; declined when f has no such product or the gate rejects.
StrategyOutcome radical_product_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
