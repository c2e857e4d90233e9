/*
 * Picks out the factors of a product radicand that move with the variable, then builds the partial
 * of the power for one such factor, still to be multiplied by that factor's own derivative.
 */
#include "derivative/radical_rule.hpp"

namespace quorvane {

namespace {

bool is_number_node(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
}

}  // namespace

std::optional<std::vector<ExprId>> radicand_moving_factors(ExprId u, const mpq_class& q, Dependence& dependence,
                                                           ExprPool& pool) {
  if (sgn(q) <= 0 || q >= 1) return std::nullopt;
  const auto* m = std::get_if<node::Mul>(&pool.node(u));
  // w⁻¹ may stand anywhere only in a product whose factors commute.
  if (!m || !pool.entry(u).commutative) return std::nullopt;
  // A copy, so the loop does not read through the node while `depends` works with the pool.
  const std::vector<ExprId> factors = m->children;
  std::vector<ExprId> moving;
  bool fixed_symbolic = false;
  for (ExprId f : factors) {
    if (dependence.depends(f, pool))
      moving.push_back(f);
    else
      fixed_symbolic = fixed_symbolic || !is_number_node(pool, f);
  }
  // √(2·x) gives none, since its only fixed factor is a number; √(s·x) gives {x}.
  if (!fixed_symbolic || moving.empty()) return std::nullopt;
  return moving;
}

ExprId radical_factor_partial(ExprId power, const mpq_class& q, ExprId w, ExprPool& pool) {
  ExprId qn = pool.from_rational(q);
  ExprId m1 = pool.integer_i64(-1);
  ExprId inv = pool.pow(w, m1);
  return pool.mul({qn, power, inv});
}

}  // namespace quorvane
