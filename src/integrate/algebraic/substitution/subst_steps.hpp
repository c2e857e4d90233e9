#pragma once
// Derivation steps of an integral taken in a substitution variable, written
// back in x: its side conditions must reach the caller in the caller's
// variable, not in a placeholder the caller never sees.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// Every step with `back` applied to its before, after and conditions.
std::vector<RewriteStep> steps_back_substituted(std::vector<RewriteStep> steps, const SubsMap& back, ExprPool& pool);

// The distinct side conditions of the steps, with `back` applied.
std::vector<SideCondition> conditions_back_substituted(const std::vector<RewriteStep>& steps, const SubsMap& back,
                                                       ExprPool& pool);

}  // namespace quorvane
