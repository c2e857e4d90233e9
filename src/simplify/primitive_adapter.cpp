#include "simplify/primitive_adapter.hpp"

namespace quorvane {

// The special-function registry is not part of this build yet: every name
// counts as unregistered, so "primitive_simplify" declines and stays out of the
// default list. With the registry built, these two bodies become `true` and
// `args.empty() ? std::nullopt : builtin_registry().simplify_by_name(name, args, pool)`.
bool primitive_registry_available() { return false; }

std::optional<ExprId> primitive_simplify_call(std::string_view, std::span<const ExprId>, ExprPool&) {
  return std::nullopt;
}

}  // namespace quorvane
