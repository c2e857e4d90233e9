#pragma once
// Exact values an antiderivative takes at a bound: the calls it leaves behind
// there folded to the numbers they are, and, where the one-sided limit was
// not established, the substituted value of an antiderivative built only of
// operations that are continuous wherever they have a finite value.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>

#include "kernel/children.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// e rebuilt from its children, each replaced by map(child, its index); e
// itself where it has none or none changes. The walks below fold one kind of
// node each, after its children.
template <class Map>
ExprId with_children_mapped(ExprId e, ExprPool& pool, Map&& map) {
  ChildList kids;
  for_each_child(pool.node(e), Children::All, [&](ExprId c) { kids.push_back(c); });
  ChildList mapped;
  for (size_t i = 0; i < kids.size(); ++i) mapped.push_back(map(kids[i], i));
  return std::ranges::equal(kids, mapped) ? e : with_children(pool, e, mapped);
}

// e with every call of an exact value folded: abs(c) of a rational c as |c|,
// exp(log u) as u, the special functions the simplifier keeps at 0 (erf(0),
// Si(0), ...), the dilogarithm and the inverse trigonometric functions at 0
// and ±1, and sin, cos, tan at multiples of π/2, and the powers 1^e and 0^e
// (e decided positive). Shared nodes are folded once, through `memo`.
ExprId fold_exact_calls(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0);

// e with the argument of each call and the base of each non-integer power
// replaced by its expansion where it depends on a parameter (a symbol other
// than x, π, i), is small, and expands to a constant: a value at parametric
// bounds can hold a radicand such as 1 − c² − (1 + c)² + 2c(1 + c), which is
// 0 only once multiplied out, and only then folds. Shared nodes are read once,
// through `memo`.
ExprId arguments_expanded(ExprId e, ExprId x, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0);

// F(c) for a constant c, where F (without parameters) holds only sums,
// products, powers with exponents free of x and calls continuous wherever
// they are finite, and the substituted value, its calls folded, has a finite
// ball at every node: then it is the limit of F at c from either side. None
// otherwise (a call that jumps, such as sign or floor; log 0; 1/0 under atan).
std::optional<ExprId> continuous_value_at(ExprId big_f, ExprId x, ExprId c, ExprPool& pool);

}  // namespace quorvane
