#pragma once
// The one place where the simplifier asks the special-function registry for a
// function's own simplification of a call.
#include <optional>
#include <span>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

// The registered function's simplification of name(args), or nothing (also for
// unknown names); `head` is the call's Head, which finds a built-in without its name.
std::optional<ExprId> primitive_simplify_call(Head head, std::string_view name, std::span<const ExprId> args,
                                              ExprPool& pool);

}  // namespace quorvane
