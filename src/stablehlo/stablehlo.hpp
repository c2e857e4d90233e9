#pragma once
// StableHLO text of one expression: an MLIR module with one function of
// scalar tensor<f64> arguments and single-assignment operations. Sums,
// products, powers, constants and a few elementary functions are lowered;
// anything else makes the whole export the empty text.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

// The module text, or "" when the expression is outside the lowering; an
// unusable function name is refused with a message.
std::expected<std::string, std::string> to_stablehlo(const ExprPool& pool, ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name);

}  // namespace quorvane
