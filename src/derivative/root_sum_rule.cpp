/*
 * Adds the part due to the roots' motion to a given summand derivative, from three separately
 * taken derivatives; the first one that fails is returned at once.
 */
#include "derivative/root_sum_rule.hpp"

#include "derivative/diff.hpp"

namespace quorvane {

namespace {
std::expected<ExprId, DiffError> raw_derivative(ExprId e, ExprId var, ExprPool& pool) {
  DiffMemo memo;
  auto r = diff_core(e, var, pool, memo);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->second;
}
}  // namespace

std::expected<ExprId, DiffError> moving_roots_body(const node::RootSum& rs, ExprId d_body, ExprId var,
                                                   ExprPool& pool) {
  auto b_t = raw_derivative(rs.body, rs.var, pool);
  if (!b_t) return b_t;
  auto p_x = raw_derivative(rs.poly, var, pool);
  if (!p_x) return p_x;
  auto p_t = raw_derivative(rs.poly, rs.var, pool);
  if (!p_t) return p_t;
  ExprId m1 = pool.integer_i64(-1);
  ExprId inv = pool.pow(*p_t, m1);
  // For P = t² − x and B = t this is 1·(−1)·(−1)·(2t)⁻¹ = 1/(2t).
  ExprId motion = pool.mul({*b_t, m1, *p_x, inv});
  return pool.add({d_body, motion});
}

}  // namespace quorvane
