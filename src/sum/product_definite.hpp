#pragma once
// Definite products ∏_{k=lo}^{hi} t(k) of rational terms: exact values for
// integer bounds (computed directly for short ranges; through gamma quotients
// that never touch a pole for long ones), gamma closed forms for symbolic
// bounds, 1 for an empty range and 0 for a zero term.
#include <expected>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/unipoly.hpp"
#include "sum/errors.hpp"

namespace quorvane {

// Integer ranges up to this many terms are multiplied out exactly.
inline constexpr int64_t kMaxDirectProductTerms = 4096;

std::expected<DerivedExpr, ProductErrorKind> product_definite(ExprPool& pool, ExprId t, ExprId k, ExprId lo,
                                                              ExprId hi);

// The integer bounds of a range, when both are integer literals within 64 bits.
struct IntegerRange {
  int64_t lo;
  int64_t hi;
};

// ∏_{k=lo}^{hi} of the factors of F; `range` (integer bounds) selects the
// reflected gamma quotient for factors negative on the whole range.
std::expected<ExprId, ProductErrorKind> definite_factor_product(ExprPool& pool, const UniPolyFactorization& F,
                                                                ExprId lo, ExprId hi, ExprId count,
                                                                std::optional<IntegerRange> range);

// e without factors 1 and powers of 1 (only at the top and among a product's factors).
ExprId strip_unit_factors(ExprPool& pool, ExprId e);

}  // namespace quorvane
