#pragma once
// The walk shared by the converters of expressions into field elements: a
// node the field takes whole (`ops.leaf`) ends the descent; sums and products
// fold their children; integer powers go to `ops.pow`, rational powers to
// `ops.rational_pow` and function calls to `ops.func`. Any other node, a
// refused child, or a sum or product the ops refuse (when `ops.add` and
// `ops.mul` return optionals) makes the whole result absent. Callers check the depth first.
// Each node is converted once: a DAG that shares subexpressions costs its
// number of distinct nodes, not the size of its tree.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <type_traits>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace quorvane::risch_detail {

template <class E, class Ops>
std::optional<E> walk_expr_memo(ExprId e, const ExprPool& pool, const Ops& ops,
                                absl::flat_hash_map<ExprId, std::optional<E>>& memo);

template <class E, class Ops>
std::optional<E> walk_expr(ExprId e, const ExprPool& pool, const Ops& ops) {
  absl::flat_hash_map<ExprId, std::optional<E>> memo;
  return walk_expr_memo<E>(e, pool, ops, memo);
}

template <class E, class Ops>
std::optional<E> walk_node(ExprId e, const ExprPool& pool, const Ops& ops,
                           absl::flat_hash_map<ExprId, std::optional<E>>& memo) {
  if (auto whole = ops.leaf(e)) return whole;
  const ExprData& node = pool.node(e);
  switch (kind_of(node)) {
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = kind_of(node) == NodeKind::Add;
      E acc = sum ? ops.zero() : ops.one();
      for (ExprId c : sum ? std::get<node::Add>(node).children : std::get<node::Mul>(node).children) {
        auto r = walk_expr_memo<E>(c, pool, ops, memo);
        if (!r) return std::nullopt;
        auto next = sum ? ops.add(acc, *r) : ops.mul(acc, *r);
        if constexpr (std::is_same_v<decltype(next), std::optional<E>>) {
          if (!next) return std::nullopt;  // past the operations' own size limits
          acc = std::move(*next);
        } else {
          acc = std::move(next);
        }
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprData& k = pool.node(p.exp);
      if (kind_of(k) == NodeKind::Integer) {
        const BigInt& v = std::get<node::Integer>(k).value;
        if (!v.fits_i64()) return std::nullopt;
        auto b = walk_expr_memo<E>(p.base, pool, ops, memo);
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

template <class E, class Ops>
std::optional<E> walk_expr_memo(ExprId e, const ExprPool& pool, const Ops& ops,
                                absl::flat_hash_map<ExprId, std::optional<E>>& memo) {
  budget_poll();
  if (auto hit = memo.find(e); hit != memo.end()) return hit->second;
  std::optional<E> out = walk_node<E>(e, pool, ops, memo);
  memo.emplace(e, out);
  return out;
}

}  // namespace quorvane::risch_detail
