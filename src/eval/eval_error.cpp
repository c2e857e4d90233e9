/*
 * Gives an evaluation failure its code: depth refusals and the "branch_cut" detail are settled
 * first, and other kinds index kEvalCodes by variant position.
 */
#include "eval/eval_error.hpp"

#include "errors/kernel_codes.hpp"

namespace quorvane {

std::string EvalError::code() const {
  if (std::holds_alternative<DepthLimit>(kind)) return std::string(errors::kDepthLimitRows[0].code);
  if (const auto* u = std::get_if<UnsupportedNode>(&kind); u && u->detail == "branch_cut")
    return std::string(errors::kEvalBranchCutCode);
  return std::string(errors::kEvalCodes[kind.index()]);
}

}  // namespace quorvane
