#pragma once
// Small builders and matchers the transforms share. None of them simplifies:
// nodes come from the pool's canonical constructors only.
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// v does not occur in e, looking into every node kind (piecewise branches and
// conditions, predicates, calls): a piecewise sequence in n is never a constant.
bool free_of(ExprId e, ExprId v, const ExprPool& pool);

// Sign facts read off the expression: numbers by value, symbols by their
// domain (Positive, NonNegative), sums and products of known parts, and
// numbers (no symbol but pi) by the sign decider.
bool known_positive(ExprId a, ExprPool& pool);
bool known_nonnegative(ExprId a, ExprPool& pool);

// An upper bound of the degree in v of the polynomials met when e is brought
// over one denominator (UINT64_MAX when it saturates); nodes that are no part
// of a rational function count 0, partial fractions refuse them later.
uint64_t rational_degree_bound(ExprId e, ExprId v, const ExprPool& pool);

ExprId one_expr(ExprPool& pool);
// (−1)·a.
ExprId neg_expr(ExprId a, ExprPool& pool);
// a^(−1), unfolded.
ExprId recip_expr(ExprId a, ExprPool& pool);

struct FactorSplit {
  std::vector<ExprId> free, dependent;
};
// The factors free of v, then the others, each in input order.
FactorSplit split_free_factors(const std::vector<ExprId>& factors, ExprId v, const ExprPool& pool);
// 1, the single remaining factor, or the product of the factors without position i.
ExprId product_except(const std::vector<ExprId>& factors, size_t i, ExprPool& pool);
// c with e = key·c and c free of v.
std::optional<ExprId> coefficient_of_factor(ExprId e, ExprId key, ExprId v, ExprPool& pool);

struct Affine {
  ExprId coefficient, offset;
};
// t = c·n + d for n, an n-free t, or a product with the factor n.
std::optional<Affine> linear_monomial_in(ExprId t, ExprId n, ExprPool& pool);
// arg = c·n + d with c and d free of n; neither is simplified.
std::optional<Affine> affine_in(ExprId arg, ExprId n, ExprPool& pool);

// The factors of e (those of a product, else e alone).
std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool);
// The terms of e (those of a sum, else e alone).
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool);
bool is_symbol(ExprId e, const ExprPool& pool);
bool is_integer(ExprId e, long v, const ExprPool& pool);

}  // namespace quorvane
