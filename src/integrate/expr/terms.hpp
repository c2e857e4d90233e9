#pragma once
// Small operations on terms that integration by parts and its rewrites share:
// dependence on the variable, rational coefficients, like terms, term sizes,
// and the bottom-up rebuild the rewrites are written in. None records steps.
#include <gmpxx.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "integrate/expr/inspection.hpp"
#include "kernel/pool.hpp"

namespace quorvane::by_parts {

// False when e is x or holds it through sums, products, powers and calls.
// Piecewise, predicates, quantifiers, BigO and RootSum count as depending on
// x without being looked into: by parts cannot tell what they hide.
bool free_of_var(ExprId e, ExprId x, const ExprPool& pool);
// Whether target is e or occurs in it through sums, products, powers and calls.
bool occurs_in(ExprId e, ExprId target, const ExprPool& pool);

// t = coefficient · rest: the exact product of the Integer and Rational
// operands of a product (a number alone gives rest 1; anything else gives 1, t).
struct CoefficientSplit {
  mpq_class coefficient;
  ExprId rest;
};
CoefficientSplit split_rational_coefficient(ExprId t, ExprPool& pool);

// Bottom-up: the terms of every sum grouped by their rest after the rational
// coefficient, in order of first appearance, with exact coefficient sums.
ExprId merge_like_terms(ExprId e, ExprPool& pool);

// The tree size of the integrand inspection helpers.
using quorvane::expr_tree_size;
// The size of e without its rational coefficient, plus 1.
uint64_t term_size(ExprId e, ExprPool& pool);

// 1 for no factors, the factor for one, else their canonical product.
ExprId product_of_factors(const std::vector<ExprId>& factors, ExprPool& pool);
// The sum of the terms: 0 for none, the term itself for one (no one-operand sum).
ExprId sum_of_terms(const std::vector<ExprId>& terms, ExprPool& pool);
// simplify(−1 · e).
ExprId negate_simplified(ExprId e, ExprPool& pool);
bool is_integer_one(ExprId e, const ExprPool& pool);
// The numbers 0 (Integer, Rational, or a Float zero of either sign) only.
bool is_numeric_zero(ExprId e, const ExprPool& pool);
// The value of an Integer node of magnitude below 2^63.
std::optional<int64_t> small_integer(ExprId e, const ExprPool& pool);

// The double values of a and b at x = t, each evaluated on its own; none for
// an expression that cannot be evaluated there.
struct PointValues {
  std::optional<double> a, b;
};
PointValues values_at(ExprId a, ExprId b, ExprId x, double t, const ExprPool& pool);

// One budget step, checked at once (not every 256th time as budget_poll):
// a set cancel flag or a spent budget throws BudgetExhausted, which the driver
// reports as the budget error.
void charge_budget();

// The values of simplify and simplify_expanded (their steps are not kept).
ExprId simplified(ExprId e, ExprPool& pool);
ExprId simplified_expanded(ExprId e, ExprPool& pool);

// A pre-order walk through operands (children in order), each shared node
// visited once: visit says whether to enter the node's operands, skip them,
// or stop the walk. True when the walk was stopped.
enum class Walk : uint8_t { Enter, Skip, Stop };
bool walk_operands(ExprId e, const ExprPool& pool, const std::function<Walk(ExprId)>& visit);
// Whether hit holds for some node reachable from e through operands (e included).
bool any_operand_node(ExprId e, const ExprPool& pool, const std::function<bool(ExprId)>& hit);

// Rebuilds e bottom-up: each sum, product, power and call is rebuilt from its
// processed operands and then passed to `at`, whose answer replaces it; every
// other kind is kept as it is. Iterative, and each shared node is done once.
ExprId rebuild_bottom_up(ExprId e, ExprPool& pool, const std::function<ExprId(ExprId)>& at);

}  // namespace quorvane::by_parts
