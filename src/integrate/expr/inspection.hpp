#pragma once
// Structural tests and rewrites of integrands that the integration strategies
// share: a linear argument a·x + b read off the tree, the reciprocal of one,
// constant factors split from a product, numeric quadratics, and the order
// and partition of candidate sub-expressions. Free of x means the kernel's
// `is_free_of`.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/expr/linear_argument.hpp"
#include "kernel/pool.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

// (a, b) with e = a·x + b and a, b free of x, read structurally: one x-term
// (x itself or a product with the factor x) and terms free of x.
std::optional<LinearForm> linear_coefficients(ExprId e, ExprId x, ExprPool& pool);

// (p, q) when e = (p·x + q)^−1 with p not simplifying to zero.
std::optional<LinearForm> reciprocal_linear(ExprId e, ExprId x, ExprPool& pool);

struct ConstantSplit {
  ExprId constant;               // product of the factors free of x (1 when none)
  std::vector<ExprId> factors;   // the others, in stored order
};
ConstantSplit split_constant_factor(ExprId e, ExprId x, ExprPool& pool);

// simplify(e) is the integer 0.
bool simplifies_to_zero(ExprId e, ExprPool& pool);

// The value when e is free of x and evaluates, without bindings, to a finite
// double; none otherwise.
std::optional<double> is_finite_constant(ExprId e, ExprId x, const ExprPool& pool);

// e is a number (no symbol but pi) the decider shows is not 0. A parameter
// is not certainly nonzero.
bool is_certainly_nonzero_constant(ExprId e, ExprPool& pool);

struct NumericMonomial {
  double coefficient;
  int degree;  // 1 or 2
};
// t = c·x or c·x² with c a finite number.
std::optional<NumericMonomial> numeric_monomial(ExprId t, ExprId x, const ExprPool& pool);

// (A, B, C) with e = A·x² + B·x + C after simplification and A ≠ 0 (a NaN
// counts as nonzero: the callers test finiteness themselves).
std::optional<std::array<double, 3>> quadratic_exponent(ExprId e, ExprId x, ExprPool& pool);

// The most radicals depending on x nested along one path from e down (square
// and cube roots, powers with a non-integer exponent: √(1 + √x) is 2); each
// shared node is read once.
uint32_t radical_nesting(ExprId e, ExprId x, const ExprPool& pool);

// The value of an Integer node that fits in 64 bits.
std::optional<int64_t> small_integer_value(ExprId e, const ExprPool& pool);

// (items free of x, items that depend on x), each in input order.
std::pair<std::vector<ExprId>, std::vector<ExprId>> partition_by_dependence(const std::vector<ExprId>& items,
                                                                             ExprId x, const ExprPool& pool);

// The factors of e with integer powers carried inward: (a·b)^k gives a^k and
// b^k, (b^m)^k gives b^(m·k) (integer m, k, the product within 64 bits).
// A factor that is no such product or power is itself one entry; a product of
// more than kFlattenLimit factors in all is e alone.
std::vector<ExprId> integer_power_factors(ExprId e, ExprPool& pool);

// 1/e built factor by factor (b^k becomes b^(−k)); nothing is simplified.
ExprId reciprocal_by_factors(ExprId e, ExprPool& pool);


}  // namespace quorvane
