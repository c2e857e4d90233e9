#include "integrate/expr/constant_zero.hpp"

#include "integrate/expr/radical_rewrite.hpp"
#include "simplify/algebraic_zero.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Expansions with squared roots taken out: products of roots expand into
// squares, which the next pass takes out.
constexpr int kRootReductionPasses = 3;

}  // namespace

std::optional<bool> constant_is_zero(ExprId c, ExprPool& pool) {
  if (const std::optional<bool> exact = algebraic_constant_is_zero(c, pool)) return exact;
  const ExprId zero = pool.integer_i32(0);
  ExprId e = c;
  for (int pass = 0; pass < kRootReductionPasses; ++pass) {
    const ExprId next = simplify_expanded(by_parts::normalize_integer_powers(e, pool), pool).value;
    if (next == zero) return true;
    if (next == e) break;
    e = next;
  }
  return std::nullopt;
}

}  // namespace quorvane
