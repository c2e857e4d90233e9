#pragma once
// Limit strategies by algebra: powers through their exponential form, the
// value of an expression continuous at the point, x log x at 0 and
// L'Hôpital's rule on 0/0 quotients.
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

}  // namespace quorvane
