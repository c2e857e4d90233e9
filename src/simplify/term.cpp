#include "simplify/term.hpp"

#include <absl/container/inlined_vector.h>

#include "simplify/node_tests.hpp"

namespace quorvane {

SplitTerm split_coefficient(ExprId id, ExprPool& pool, bool allow_rational) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {mpq_class(i->value.inner), pool.integer_i64(1)};
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (allow_rational) return {q->value.inner, pool.integer_i64(1)};
    return {std::nullopt, id};
  }
  const auto* m = std::get_if<node::Mul>(&n);
  if (!m) return {std::nullopt, id};
  // The product stays in a word while it fits, as the coefficients of most terms do.
  ExactSum c(1);
  bool any = false;
  absl::InlinedVector<ExprId, 16> rest;
  for (ExprId f : m->children) {
    const ExprData& fn = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&fn)) {
      c *= ExactSum(i->value.inner);
      any = true;
    } else if (const auto* q = std::get_if<node::Rational>(&fn); q && allow_rational) {
      c *= ExactSum(q->value.inner);
      any = true;
    } else {
      rest.push_back(f);
    }
  }
  if (!any) return {std::nullopt, id};
  ExprId base = rest.empty() ? pool.integer_i64(1) : rest.size() == 1 ? rest[0] : pool.mul_of(rest);
  return {c.value(), base};
}

ExprId split_base(ExprId id, ExprPool& pool, bool allow_rational, bool& zero_coefficient) {
  zero_coefficient = false;
  const PoolEntry& entry = pool.entry(id);
  const ExprData& n = entry.node;
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    zero_coefficient = sgn(i->value.inner) == 0;
    return pool.integer_i64(1);
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (!allow_rational) return id;
    zero_coefficient = sgn(q->value.inner) == 0;
    return pool.integer_i64(1);
  }
  const auto* m = std::get_if<node::Mul>(&n);
  if (!m) return id;
  // A product without a numeric factor, the usual term, is its own base: the
  // pool noted that when it stored the product.
  if (!(entry.operands & operand_flags::Number)) return id;
  // One look at each factor: the numbers tell whether the coefficient is 0,
  // the others are kept in order.
  absl::InlinedVector<ExprId, 16> rest;
  for (ExprId f : m->children) {
    const ExprData& fn = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&fn))
      zero_coefficient = zero_coefficient || sgn(i->value.inner) == 0;
    else if (const auto* q = allow_rational ? std::get_if<node::Rational>(&fn) : nullptr)
      zero_coefficient = zero_coefficient || sgn(q->value.inner) == 0;
    else
      rest.push_back(f);
  }
  if (rest.size() == m->children.size()) return id;
  if (rest.empty()) return pool.integer_i64(1);
  if (rest.size() == 1) return rest[0];
  return pool.mul_of(rest);
}

// pool.from_rational sends an integer through integer_i64 too, or, past the
// small ones, interns the same Integer node.
ExprId number_node(const ExactSum& c, ExprPool& pool) {
  return c.is_small() ? pool.integer_i64(c.small()) : pool.from_rational(c.value());
}

ExprId build_term(const ExactSum& c, ExprId base, ExprPool& pool) {
  if (is_integer_value(pool, base, 1)) return number_node(c, pool);
  if (c.equals(1)) return base;
  return pool.mul({number_node(c, pool), base});
}

ExprId build_term(const mpq_class& c, ExprId base, ExprPool& pool) { return build_term(ExactSum(c), base, pool); }

}  // namespace quorvane
