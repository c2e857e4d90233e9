#pragma once
// Where an antiderivative F fails to be continuous between finite numeric
// bounds, found by the numeric scans and placed exactly: stretches where F has
// no real value (mended by reading its logarithms as log|u|), jumps inside the
// interval with their exact increments, and bounds at which F is singular.
// With parameters the scans run on instances (the parameters at values their
// domains admit); a jump is placed only when every instance sees it at the
// same exact point, and its increment is one expression for all of them.
// Instances are taken only where F's own conditions on the parameters hold
// (F for a + cos x written with √(a² − 1) says nothing about a = 3/8).
#include <expected>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

struct JumpPlacement {
  ExprId big_f;                     // F, or F with its logarithms of absolute values
  std::vector<RewriteStep> steps;   // the rewrite to log|u|, when it was made
  std::vector<ExprId> jumps;        // F(c+) - F(c-) at the points c strictly inside
  std::vector<ExprId> bound_jumps;  // bounds at which F is singular
};

// The refusal text when F is discontinuous in a way that could not be placed.
// a < b are the bounds (decided, not read off doubles), lo and hi their
// values for the numeric scans; bound_jumps holds a or b. F holds where
// `conditions` (on the parameters) do. Throws BudgetExhausted when a limit
// stopped on the budget.
std::expected<JumpPlacement, std::string> place_jumps(ExprId big_f, ExprId f, ExprId x, ExprId a, ExprId b,
                                                      double lo, double hi, const std::vector<SideCondition>& conditions,
                                                      ExprPool& pool);

}  // namespace quorvane
