/*
 * Puts an expression's nodes into evaluation order with a depth-first walk, and turns a JitError
 * into readable text. The overloads that take a pool wrap it in a NodeLookup and forward to the
 * general ones. That lookup only refers to the wrapping lambda, so a callee may use it during the
 * call but must not keep it.
 */
#include "jit/native.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "kernel/children.hpp"

namespace quorvane {

std::string JitError::message() const {
  switch (kind) {
    case Kind::UnsupportedNode: return fmt::format("unsupported expression node: {}", text);
    case Kind::CompileFailed: return fmt::format("JIT compilation failed: {}", text);
    case Kind::Init: return fmt::format("native code generator initialisation failed: {}", text);
    case Kind::NotAvailable: return fmt::format("JIT not available: {}", text);
  }
  return text;
}

std::vector<ExprId> post_order(ExprId root, NodeLookup node) {
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId> entered;
  // (node, children pushed); a node is entered once, when first expanded.
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    if (expanded) {
      order.push_back(id);
      stack.pop_back();
      continue;
    }
    // A node can wait on the stack once for each parent that saw it before it was entered; the
    // later copies are dropped here.
    if (!entered.insert(id).second) {
      stack.pop_back();
      continue;
    }
    stack.back().second = true;
    const ChildList kids = children(node(id), Children::Terms);
    // Pushed in reverse so that the first child is handled first: a sum stored as [x, x^2] gives
    // x, 2, x^2, sum.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (!entered.contains(*it)) stack.emplace_back(*it, false);
  }
  return order;
}

std::vector<ExprId> post_order(ExprId root, const ExprPool& pool) {
  return post_order(root, [&](ExprId id) -> const ExprData& { return pool.node(id); });
}

std::expected<NativeCode, JitError> jit_compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
  return jit_compile(expr, inputs, [&](ExprId id) -> const ExprData& { return pool.node(id); });
}

}  // namespace quorvane
