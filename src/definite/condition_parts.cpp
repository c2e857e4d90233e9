/*
 * Reduces the expression of a sign or nonzero condition to the parts that decide it. One routine
 * drops positive numeric factors from a product, the other descends through products, positive
 * powers, sqrt and abs and hands what it reaches to a callback. Neither keeps state between calls.
 */
#include "definite/condition_parts.hpp"

#include <vector>

#include "simplify/node_tests.hpp"

namespace quorvane {

ExprId without_positive_factors(ExprId u, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(u));
  if (!m) return u;
  std::vector<ExprId> kept;
  // A factor of unknown sign counts as 0 and stays, as do negative numbers: −2·a comes back
  // unchanged.
  for (ExprId c : m->children)
    if (number_sign(pool, c).value_or(0) <= 0) kept.push_back(c);
  if (kept.size() == m->children.size()) return u;
  if (kept.empty()) return pool.integer_i64(1);
  return kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
}

namespace {

void vanishing_parts(ExprId u, const ExprPool& pool, unsigned depth, unsigned max_depth,
                     const std::function<void(ExprId)>& part) {
  const ExprData& n = pool.node(u);
  // Each descent costs one level: with max_depth 1, a·b² names a and b², not b.
  if (depth < max_depth) {
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      for (ExprId c : m->children) vanishing_parts(c, pool, depth + 1, max_depth, part);
      return;
    }
    if (const auto* p = std::get_if<node::Pow>(&n); p && number_sign(pool, p->exp).value_or(0) > 0) {
      vanishing_parts(p->base, pool, depth + 1, max_depth, part);
      return;
    }
    if (const auto* f = std::get_if<node::Func>(&n);
        f && f->args.size() == 1 && (pool.head(u) == Head::sqrt || pool.head(u) == Head::abs)) {
      vanishing_parts(f->args[0], pool, depth + 1, max_depth, part);
      return;
    }
  }
  part(u);
}

}  // namespace

void for_each_vanishing_part(ExprId u, const ExprPool& pool, unsigned max_depth,
                             const std::function<void(ExprId)>& part) {
  vanishing_parts(u, pool, 0, max_depth, part);
}

}  // namespace quorvane
