#pragma once
// Tactics for the steps of a differentiation log: each step states
// "deriv (fun x => before) x = after" and is proved with Mathlib's `deriv`
// and `HasDerivAt` lemmas, or has no tactic.
#include <optional>
#include <string_view>

#include "kernel/step_log.hpp"
#include "lean/lean_scope.hpp"

namespace quorvane::lean {

bool is_derivative_rule(std::string_view rule);
std::optional<LeanTactic> lean_derivative_tactic(LeanScope& scope, const RewriteStep& step, ExprId x);
std::optional<LeanTactic> general_derivative_tactic(LeanScope& scope, ExprId e, ExprId x);

}  // namespace quorvane::lean
