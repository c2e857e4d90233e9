#pragma once
// What must hold before an expression is compiled over a list of inputs:
// every symbol in it is an input, and every node has a double value in
// compiled code. Either fault would make every call return NaN without a
// word, so it is refused when compiling.
#include <optional>
#include <span>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<errors::CodedError> compile_refusal(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);

}  // namespace quorvane
