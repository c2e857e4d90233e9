/*
 * Adapts interval_eval to the error-reporting evaluators: every empty answer, even for excessive
 * depth, becomes NoEnclosure.
 */
#include "eval/evaluate.hpp"

namespace quorvane {

std::expected<ArbBall, EvalError> evaluate_interval(ExprId expr, const ExprPool& pool, const IntervalEnv& env) {
  if (auto b = interval_eval(env, expr, pool)) return std::move(*b);
  return std::unexpected(EvalError{EvalError::NoEnclosure{}});
}

}  // namespace quorvane
