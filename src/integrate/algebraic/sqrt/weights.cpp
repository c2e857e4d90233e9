/*
 * Reads a weight or radicand straight off the expression tree. The polynomial route filters by
 * degree before it asks for coefficients, while the power route matches P by node identity and
 * leaves powers of P unexpanded.
 */
#include "integrate/algebraic/sqrt/weights.hpp"

#include <vector>

#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/expr/inspection.hpp"
#include "kernel/structural.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

// The integer exponent n of P^n with the very node P as base.
std::optional<int64_t> power_of(ExprId e, ExprId p, const ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w || w->base != p) return std::nullopt;
  return expr_as_i64(w->exp, pool, 8);
}

}  // namespace

std::optional<QPoly> integer_polynomial(ExprId e, ExprId x, const ExprPool& pool, int64_t max_degree) {
  if (expansion_degree_bound(pool, e, x) > double(max_degree)) return std::nullopt;
  auto c = radicand_integer_coeffs(e, x, pool);
  if (!c) return std::nullopt;
  return QPoly(c->begin(), c->end());
}

std::optional<QPoly> polynomial_weight(ExprId b, ExprId x, const ExprPool& pool, int64_t max_degree) {
  // Tested before the expansion so that a power of a sum is left to radicand_power.
  if (!syntactic_degree(b, x, pool)) return std::nullopt;
  return integer_polynomial(b, x, pool, max_degree);
}

std::optional<RadicandPower> radicand_power(ExprId b, ExprId p, ExprId x, ExprPool& pool) {
  if (auto n = power_of(b, p, pool)) return RadicandPower{std::nullopt, *n};
  if (is_free_of(b, x, pool)) return RadicandPower{b, 0};
  const auto* m = std::get_if<node::Mul>(&pool.node(b));
  if (!m) return std::nullopt;
  auto [free, dependent] = partition_by_dependence(m->children, x, pool);
  // Exactly one factor may depend on x: x·P² has two and is refused, since x cannot go into the
  // constant c.
  if (dependent.size() != 1) return std::nullopt;
  auto n = power_of(dependent[0], p, pool);
  if (!n) return std::nullopt;
  // With P = x + 1, 3·y·P⁻² gives factor 3·y and n = −2; a lone free factor is used as it is.
  const ExprId factor = free.empty() ? pool.integer_i32(1) : free.size() == 1 ? free[0] : pool.mul(std::move(free));
  return RadicandPower{factor, *n};
}

}  // namespace quorvane
