#include "simplify/primitive_adapter.hpp"

namespace quorvane {

// The special-function registry is not part of this build yet: every name is
// unregistered, so the rule that consults it declines. Only this file changes
// when the registry arrives (look the name up, call the entry's `simplify`).
bool primitive_registry_available() { return false; }

std::optional<ExprId> primitive_simplify_call(std::string_view, std::span<const ExprId>, ExprPool&) {
  return std::nullopt;
}

}  // namespace quorvane
