#pragma once
// A term as exact numeric coefficient times the rest, and back.
#include <optional>

#include "kernel/pool.hpp"
#include "simplify/exact_sum.hpp"

namespace quorvane {

struct SplitTerm {
  std::optional<mpq_class> coefficient;  // absent: the term has no numeric factor
  ExprId base;
};

// Integer n → (n, 1); Rational q → (q, 1) when rationals are allowed; a product
// → (product of its numeric factors, the other factors); anything else → (none, id).
SplitTerm split_coefficient(ExprId id, ExprPool& pool, bool allow_rational);
// The base part of split_coefficient alone, with no exact arithmetic: it interns
// the same nodes in the same order. `zero_coefficient` tells whether the
// coefficient is 0.
ExprId split_base(ExprId id, ExprPool& pool, bool allow_rational, bool& zero_coefficient);
// c·b, collapsing c = 1 and b = 1.
ExprId build_term(const mpq_class& c, ExprId base, ExprPool& pool);
// The same for a coefficient summed in an ExactSum: a word-sized one makes the
// same nodes without a rational in between.
ExprId build_term(const ExactSum& c, ExprId base, ExprPool& pool);
// The Integer or Rational node of `c`, the one pool.from_rational makes.
ExprId number_node(const ExactSum& c, ExprPool& pool);

}  // namespace quorvane
