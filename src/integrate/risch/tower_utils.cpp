/*
 * Small helpers that form products without a needless factor of 1 and separate the part of a
 * product that is free of x from the rest.
 */
#include "integrate/risch/tower_utils.hpp"

#include <vector>

#include "integrate/risch/tower.hpp"

namespace quorvane {

ExprId coeff_mul(ExprId c, ExprId e, ExprPool& pool) {
  return is_integer_one(c, pool) ? e : pool.mul({c, e});
}

// The two parts multiply back to e: 3·y·x gives {3·y, x}. Only a top-level product is split, so
// 2·x + 2 counts as wholly dependent.
std::pair<ExprId, ExprId> split_free_factor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) {
    if (is_free_of(e, x, pool)) return {e, pool.integer_i32(1)};
    return {pool.integer_i32(1), e};
  }
  std::vector<ExprId> free, dependent;
  for (ExprId c : m->children) (is_free_of(c, x, pool) ? free : dependent).push_back(c);
  if (free.empty()) return {pool.integer_i32(1), e};
  const auto join = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer_i32(1);
    return v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId f = join(free);
  return {f, join(dependent)};
}

}  // namespace quorvane
