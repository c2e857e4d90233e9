#pragma once
// The Lean tactic (and hypotheses) that proves one rewrite step
// "before = after" of a simplifier's log, or nothing when no sound tactic is
// known for it.
#include <optional>

#include "kernel/step_log.hpp"
#include "lean/lean_scope.hpp"

namespace quorvane::lean {

std::optional<LeanTactic> lean_tactic_for_rule(LeanScope& scope, const RewriteStep& step);

}  // namespace quorvane::lean
