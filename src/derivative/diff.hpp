#pragma once
// Symbolic differentiation with a derivation log, the forward-mode derivative
// and the reverse-mode gradient. Derivatives are raw nodes: nothing is folded.
#include <absl/container/flat_hash_map.h>

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "derivative/diff_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

using DiffMemo = absl::flat_hash_map<ExprId, ExprId>;

// d expr / d var, with one step per rule applied (children before parents).
// Expressions deeper than the depth guard are refused with DepthLimit.
std::expected<DerivedExpr, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool);

// The walk behind diff: the steps and the raw derivative of e.
std::expected<std::pair<std::vector<RewriteStep>, ExprId>, DiffError> diff_core(ExprId e, ExprId var, ExprPool& pool,
                                                                                DiffMemo& memo);

// Forward propagation of (value, derivative) pairs over a fixed rule set.
std::expected<DerivedExpr, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool);

// All first partials by one reverse pass. A construct that holds one of the
// variables and has no derivative is refused (the codes of diff).
std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool);

// "dx/dt" for the symbol x, "d?/dt" for any other node.
std::string time_derivative_name(const ExprPool& pool, ExprId id);

}  // namespace quorvane
