#include "jit/compile_check.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <vector>

#include "budget/budget.hpp"
#include "errors/compile_codes.hpp"
#include "kernel/children.hpp"

namespace quorvane {

namespace {

// Nodes the evaluators of compiled code have no value for. A RootSum sums
// over complex roots, which the real double code cannot do (eval_expr can).
const char* without_compiled_value(NodeKind k) {
  switch (k) {
    case NodeKind::RootSum: return "RootSum";
    case NodeKind::Forall: return "Forall";
    case NodeKind::Exists: return "Exists";
    case NodeKind::BigO: return "BigO";
    default: return nullptr;
  }
}

}  // namespace

std::optional<errors::CodedError> compile_refusal(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen{expr};
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    budget_poll();
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(id);
    if (const char* kind = without_compiled_value(kind_of(d))) return errors::coded(errors::kCompileErrors, 1, {kind});
    if (const auto* s = std::get_if<node::Symbol>(&d)) {
      if (std::find(inputs.begin(), inputs.end(), id) == inputs.end())
        return errors::coded(errors::kCompileErrors, 0, {s->name});
      continue;
    }
    for (ExprId c : children(d, Children::All))
      if (seen.insert(c).second) stack.push_back(c);
  }
  return std::nullopt;
}

}  // namespace quorvane
