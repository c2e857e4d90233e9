#pragma once
// Limit strategies by algebra: powers through their exponential form, the
// value of an expression continuous at the point, x log x at 0 and
// L'Hôpital's rule on 0/0 quotients.
#include <gmpxx.h>

#include <optional>

#include "calculus/limit_core.hpp"

namespace quorvane {

LimitOutcome power_limit(const LimitProblem& p, LimitContext& ctx);
LimitOutcome direct_substitution_limit(const LimitProblem& p, LimitContext& ctx);
LimitOutcome limit_x_log_x(const LimitProblem& p, LimitContext& ctx);
LimitOutcome lhopital_limit(const LimitProblem& p, LimitContext& ctx);

// The exact value of `expr` at a finite `point` when expr is continuous there
// (on its real domain): every subexpression has a finite value, no reciprocal
// or non-constant exponent meets a base near 0, and every function is one that
// is continuous wherever it is finite. None when that cannot be shown.
std::optional<ExprId> continuous_value(ExprId expr, ExprId var, ExprId point, ExprPool& pool);

// The exact value at a rational point of a rational function: an expression
// built from rationals and the variable by sums, products and integer powers
// alone, continuous wherever it has a value. `too_large` when that value would
// pass what exact arithmetic forms, read first from the shared structure (a
// bound on its size, each node looked at once) so that sixty nested squarings
// cost no arithmetic; no value when the expression is not such a function or
// has none at the point (a zero denominator).
struct ExactValueAt {
  std::optional<mpq_class> value;
  bool too_large = false;
};
ExactValueAt exact_value_at(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);

}  // namespace quorvane
