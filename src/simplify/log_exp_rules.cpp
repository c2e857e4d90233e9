/*
 * Three rewrites around exp, each giving nothing when its pattern or its guard fails, and
 * otherwise one logged step from the old node to the new.
 */
#include "simplify/log_exp_rules.hpp"

#include "simplify/node_tests.hpp"
#include "simplify/power_rules.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

std::optional<ExprId> fold_log_of_exp(ExprId id, const ExprPool& pool) {
  auto inner = unary_call_arg(pool, id, "log");
  if (!inner) return std::nullopt;
  auto x = unary_call_arg(pool, *inner, "exp");
  if (!x || !is_real_valued(pool, *x)) return std::nullopt;
  return x;
}

RuleResult apply_log_of_exp(ExprId id, ExprPool& pool) {
  auto x = fold_log_of_exp(id, pool);
  if (!x) return std::nullopt;
  return single_step("log_of_exp", id, *x);
}

RuleResult apply_product_of_exps(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() < 2) return std::nullopt;
  auto r = merge_exp_factors(id, pool);
  // An unchanged id counts as no rewrite, so no step is logged for it.
  if (!r || *r == id) return std::nullopt;
  return single_step("product_of_exps", id, *r);
}

RuleResult apply_pow_of_exp(ExprId id, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  // The exponent must be an integer: exp(2πi)^(1/2) is 1, while exp(πi) is −1. With an integer,
  // exp(x)^3 becomes exp(3·x) for complex x too.
  if (!p || !is_integer_exponent(pool, p->exp)) return std::nullopt;
  auto x = unary_call_arg(pool, p->base, "exp");
  if (!x) return std::nullopt;
  ExprId prod = pool.mul({p->exp, *x});
  ExprId r = pool.func("exp", {prod});
  if (r == id) return std::nullopt;
  return single_step("pow_of_exp", id, r);
}

}  // namespace quorvane
