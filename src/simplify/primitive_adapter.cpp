#include "simplify/primitive_adapter.hpp"

#include "primitive/registry.hpp"

namespace quorvane {

std::optional<ExprId> primitive_simplify_call(Head head, std::string_view name, std::span<const ExprId> args,
                                              ExprPool& pool) {
  // The registered simplifications read the first argument; a call without
  // one has nothing to simplify.
  if (args.empty()) return std::nullopt;
  return builtin_registry().simplify_by_name(name, args, pool, head);
}

}  // namespace quorvane
