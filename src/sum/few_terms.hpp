#pragma once
// A definite sum of a few terms with rational values, added term by term:
// three exact powers cost microseconds where the Gosper antidifference of a
// degree-1000 polynomial takes seconds, and a summand written as nested
// squarings is evaluated once per shared node instead of being expanded.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Most terms added one by one.
inline constexpr int64_t kMaxAddedTerms = 32;

// Σ_{k=lo}^{hi} t(k) for integer bounds with 1 ≤ hi − lo + 1 ≤ kMaxAddedTerms,
// when every term evaluates to a rational; absent otherwise (a term that is
// undefined, not rational or too large to hold is left to the telescoping
// sum, which reports it).
std::optional<ExprId> few_terms_sum(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi);

}  // namespace quorvane
