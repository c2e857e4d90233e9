#pragma once
// The walk shared by the converters of expressions into field elements: a
// node the field takes whole (`ops.leaf`) ends the descent; sums and products
// fold their children; integer powers go to `ops.pow`, rational powers to
// `ops.rational_pow` and function calls to `ops.func`. Any other node, or a
// refused child, makes the whole result absent. Callers check the depth first.
#include <cstdint>
#include <optional>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace quorvane::risch_detail {

template <class E, class Ops>
std::optional<E> walk_expr(ExprId e, const ExprPool& pool, const Ops& ops) {
  budget_poll();
  if (auto whole = ops.leaf(e)) return whole;
  const ExprData& node = pool.node(e);
  switch (kind_of(node)) {
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = kind_of(node) == NodeKind::Add;
      E acc = sum ? ops.zero() : ops.one();
      for (ExprId c : sum ? std::get<node::Add>(node).children : std::get<node::Mul>(node).children) {
        auto r = walk_expr<E>(c, pool, ops);
        if (!r) return std::nullopt;
        acc = sum ? ops.add(acc, *r) : ops.mul(acc, *r);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprData& k = pool.node(p.exp);
      if (kind_of(k) == NodeKind::Integer) {
        const BigInt& v = std::get<node::Integer>(k).value;
        if (!v.fits_i64()) return std::nullopt;
        auto b = walk_expr<E>(p.base, pool, ops);
        if (!b) return std::nullopt;
        return ops.pow(*b, v.inner.get_si());
      }
      if (kind_of(k) != NodeKind::Rational) return std::nullopt;
      const mpq_class& r = std::get<node::Rational>(k).value.inner;
      if (!r.get_num().fits_slong_p() || !r.get_den().fits_slong_p()) return std::nullopt;
      return ops.rational_pow(p.base, r.get_num().get_si(), r.get_den().get_si());
    }
    case NodeKind::Func:
      return ops.func(std::get<node::Func>(node));
    default:
      return std::nullopt;
  }
}

}  // namespace quorvane::risch_detail
