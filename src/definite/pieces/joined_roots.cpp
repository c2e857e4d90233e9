/*
 * Joins products of roots by orienting the finite interval first, then giving join_root_products a
 * callback that picks the sign of each joined root from the signs of the two radicands. Infinite,
 * equal or unordered bounds give no result.
 */
#include "definite/pieces/joined_roots.hpp"

#include "definite/base/sign_between.hpp"
#include "simplify/sign_decision.hpp"
#include "integrate/driver/radical_products.hpp"
#include "integrate/expr/predicates.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Whether a < b (1), a = b (0) or a > b (−1), decided.
std::optional<int> order(ExprId a, ExprId b, ExprPool& pool) {
  return decided_sign(simplify(pool.add({b, pool.mul({pool.integer_i32(-1), a})}), pool).value, pool);
}

}  // namespace

std::optional<ExprId> roots_joined_between(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  if (is_infinite(a, pool) || is_infinite(b, pool)) return std::nullopt;
  const std::optional<int> ascending = order(a, b, pool);
  if (!ascending || *ascending == 0) return std::nullopt;
  const ExprId lo = *ascending > 0 ? a : b, hi = *ascending > 0 ? b : a;
  const ExprId g = join_root_products(f, x, pool, [&](ExprId p, ExprId q) -> std::optional<int> {
    // One positive radicand settles the sign as +1, even if the other is undecided, so q is
    // examined only when p is not shown positive. The −1 below needs both signs decided.
    const std::optional<int> sp = sign_between(p, x, lo, hi, pool, Ends::open);
    if (sp && *sp > 0) return 1;
    const std::optional<int> sq = sign_between(q, x, lo, hi, pool, Ends::open);
    if (sq && *sq > 0) return 1;
    if (sp && sq) return -1;
    return std::nullopt;
  });
  if (g == f) return std::nullopt;
  return g;
}

}  // namespace quorvane
