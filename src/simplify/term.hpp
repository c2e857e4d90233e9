#pragma once
// A term as exact numeric coefficient times the rest, and back.
#include <optional>

#include "kernel/pool.hpp"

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

}  // namespace quorvane
