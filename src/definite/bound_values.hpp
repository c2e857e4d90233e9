#pragma once
// Exact values an antiderivative takes at a bound: the calls it leaves behind
// there folded to the numbers they are, and, where the one-sided limit was
// not established, the substituted value of an antiderivative built only of
// operations that are continuous wherever they have a finite value.
#include <absl/container/flat_hash_map.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// e with every call of an exact value folded: abs(c) of a rational c as |c|,
// exp(log u) as u, the special functions the simplifier keeps at 0 (erf(0),
// Si(0), ...), the dilogarithm and the inverse trigonometric functions at 0
// and ±1, and sin, cos, tan at multiples of π/2, and the powers 1^e and 0^e
// (e decided positive). Shared nodes are folded once, through `memo`.
ExprId fold_exact_calls(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0);

// F(c) for a constant c, where F (without parameters) holds only sums,
// products, powers with exponents free of x and calls continuous wherever
// they are finite, and the substituted value, its calls folded, has a finite
// ball at every node: then it is the limit of F at c from either side. None
// otherwise (a call that jumps, such as sign or floor; log 0; 1/0 under atan).
std::optional<ExprId> continuous_value_at(ExprId big_f, ExprId x, ExprId c, ExprPool& pool);

}  // namespace quorvane
