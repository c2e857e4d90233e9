#include "simplify/primitive_adapter.hpp"

// The special-function registry is a separate library area; until it is part
// of the build every name counts as unregistered and the rule that consults it
// stays out of the default list.
#if __has_include("primitive/registry.hpp")
#include "primitive/registry.hpp"
#define QUORVANE_HAS_PRIMITIVE_REGISTRY 1
#endif

namespace quorvane {

#ifdef QUORVANE_HAS_PRIMITIVE_REGISTRY

bool primitive_registry_available() { return true; }

std::optional<ExprId> primitive_simplify_call(std::string_view name, std::span<const ExprId> args, ExprPool& pool) {
  // The registered simplifications read the first argument; a call without
  // one has nothing to simplify.
  if (args.empty()) return std::nullopt;
  return builtin_registry().simplify_by_name(name, args, pool);
}

#else

bool primitive_registry_available() { return false; }

std::optional<ExprId> primitive_simplify_call(std::string_view, std::span<const ExprId>, ExprPool&) {
  return std::nullopt;
}

#endif

}  // namespace quorvane
