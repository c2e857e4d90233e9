#pragma once
// Products of square roots √p·√q are not √(p·q) on the whole line: at x = −2,
// √x·√(x + 1) is −√2 while √(x + x²) is √2. An antiderivative found for the
// merged root M = √(p·q) that uses only M² = p·q and M′ = (p·q)′/(2M) holds
// for M = √p·√q as well; so the merged root is split back in the answer. A
// part that reads the sign of √(p·q) itself (½·asin x for √(1 − x²)) holds
// for √p·√q only where the two agree: where p and q are never negative
// together, decided exactly; elsewhere the answer must hold on the branch
// √p → −√p too, or the rule declines.
#include <functional>
#include <optional>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// F with every root (or half-integer power) of a product p·q of two radicands
// of f written as √p·√q; none when F has no such root.
std::optional<ExprId> split_merged_roots(ExprId F, ExprId f, ExprId x, ExprPool& pool);

// The sign σ with √p·√q = σ·√(p·q) wherever the caller reads the product (σ
// = 1 where p or q is ≥ 0, −1 where both are < 0); none leaves it as it is.
using JoinSign = std::function<std::optional<int>(ExprId p, ExprId q)>;

// f with the first two odd powers of roots of x-dependent radicands in each
// product joined into one root: √p^j·√q^k = σ·√(p·q)^m·p^((j − m)/2)·q^((k − m)/2),
// m = −1 when both are reciprocals and 1 otherwise; f itself when none is.
ExprId join_root_products(ExprId f, ExprId x, ExprPool& pool, const JoinSign& sign);

// f with each product of two roots merged, integrated, and the roots split
// back in the answer; declined when f has no such product or the gate rejects.
StrategyOutcome radical_product_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
