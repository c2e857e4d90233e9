#pragma once
// A rational antiderivative over K(x), K the number field of the integrand's
// integer radicals: y with y' = f, found by the rational differential
// equation solver with a zero coefficient. None when f has no such field, is
// no rational function over it, has a logarithmic part, or the solver gives
// no answer (a stop of the budget or the cancel flag included).
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

std::optional<ExprId> rational_antiderivative_over_constant_field(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
