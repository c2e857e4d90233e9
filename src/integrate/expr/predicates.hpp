#pragma once
// Structural tests and numeric probes that the integration strategies and
// definite integration share. Whether x occurs in an expression is the
// kernel's `is_free_of` (with a caller's memo: `is_free_of_rec`); it enters
// piecewise values and conditions too, so a piecewise integrand is never
// taken for a constant.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "kernel/pool.hpp"

namespace quorvane {

// True when e depends on x: bound variables of quantifiers and root sums hide it.
bool depends_on(ExprId e, ExprId x, const ExprPool& pool);

// e is built from x and x-free parts by sums, products and powers with an
// integer exponent in 0 … 2^63 − 1.
bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool);

// e = cofactor · g^p with p ≠ 0 collected from the factors and integer powers
// of e; none when g does not occur that way (or p would overflow 64 bits).
std::optional<std::pair<ExprId, int64_t>> split_power_of(ExprId e, ExprId g, ExprPool& pool);

// e^n: e for n = 1; for e = b^m with an integer value m and m·n in 64 bits
// the folded power b^(m·n) (b itself for 1, the node b^0 for 0); otherwise 1
// for n = 0 and the power node e^n.
ExprId expr_pow_i64(ExprId e, int64_t n, ExprPool& pool);

// Appends, in pre-order, every power base and call argument that is not x,
// depends on x and is not yet in seen (which it joins).
void collect_dependent_subterms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out,
                                absl::flat_hash_set<ExprId>& seen);

// +∞ (the pool's symbol "∞") or −∞ written as the product of −1 and it.
bool is_infinite(ExprId e, const ExprPool& pool);
// ∞ anywhere, or a negative integer power of 0.
bool has_unresolved_infinity(ExprId e, const ExprPool& pool);

// The finite double value of simplify(e) evaluated without bindings.
std::optional<double> finite_value_f64(ExprId e, ExprPool& pool);
// As finite_value_f64, with ±∞ read as ±inf.
std::optional<double> bound_value_f64(ExprId e, ExprPool& pool);
// Why e (evaluated without bindings, not simplified) is no finite real
// number: a pole, a value off the real line, or an infinite or undefined
// value; none when it is finite or cannot be evaluated at all.
std::optional<std::string_view> numeric_defect_reason(ExprId e, const ExprPool& pool);

// Appends the symbols of e other than x and inf, each once, in pre-order
// through sums, products, powers and call arguments.
void collect_parameters(ExprId e, ExprId x, ExprId inf, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace quorvane
