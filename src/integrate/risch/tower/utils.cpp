/*
 * Builds and takes apart small products and quotients of pool nodes for the tower integrator.
 */
#include "integrate/risch/tower/utils.hpp"

#include <vector>

#include "integrate/risch/tower/tower.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

ExprId qfrac_to_expr(const QPoly& numerator, const QPoly& denominator, ExprId x, ExprPool& pool) {
  const ExprId n = qpoly_to_expr(numerator, x, pool);
  if (denominator.empty()) return n;
  if (qpoly_degree(denominator) == 0 && denominator[0] == 1) return n;
  return pool.mul({n, pool.pow(qpoly_to_expr(denominator, x, pool), pool.integer_i32(-1))});
}

ExprId coeff_mul(ExprId c, ExprId e, ExprPool& pool) {
  return is_integer_one(c, pool) ? e : pool.mul({c, e});
}

std::pair<ExprId, ExprId> split_free_factor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) {
    // A non-product counts as a single factor: it lands wholly on one side, with 1 on the other.
    if (is_free_of(e, x, pool)) return {e, pool.integer_i32(1)};
    return {pool.integer_i32(1), e};
  }
  std::vector<ExprId> free, dependent;
  for (ExprId c : m->children) (is_free_of(c, x, pool) ? free : dependent).push_back(c);
  if (free.empty()) return {pool.integer_i32(1), e};
  const auto join = [&](std::vector<ExprId>& v) {
    // All factors can be free of x, as in 2·a, which gives (2·a, 1).
    if (v.empty()) return pool.integer_i32(1);
    return v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId f = join(free);
  return {f, join(dependent)};
}

std::optional<std::pair<mpq_class, ExprId>> rational_times_log(ExprId term, const ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) factors = m->children;
  else factors = {term};
  // Numeric factors multiply together wherever they stand: 3·(1/2)·log(v) gives (3/2, v), and a
  // bare log(v) gives (1, v).
  mpq_class c = 1;
  std::optional<ExprId> arg;
  // The !arg test sends a second logarithm to the final else, so a product of two logarithms is
  // declined.
  for (ExprId f : factors) {
    const ExprData& d = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&d)) c *= mpq_class(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&d)) c *= q->value.inner;
    else if (const auto* fn = std::get_if<node::Func>(&d); fn && !arg && pool.head(f) == Head::log && fn->args.size() == 1)
      arg = fn->args[0];
    else return std::nullopt;
  }
  // A product of numbers alone reaches this point with no logarithm.
  if (!arg) return std::nullopt;
  return std::pair{c, *arg};
}

}  // namespace quorvane
