#pragma once
// Rewrites valid only under positivity or non-zero facts, kept in a colored
// e-graph: admitted rewrites join classes of the Assumed color only.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/side_condition.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

class ExprPool;

struct ColoredRewrite {
  std::string_view name;
  // The result and the conditions under which node and result are equal.
  std::optional<std::pair<ExprId, std::vector<SideCondition>>> (*rewrite)(ExprId, ExprPool&);
};

// The nine rows, in the order they are tried.
std::span<const ColoredRewrite> colored_rewrites();

// Whether the facts contain one that meets the required condition.
bool entails(const std::vector<SideCondition>& facts, const SideCondition& required);

DerivedExpr assumption_pass(ExprId value, ExprPool& pool, const std::vector<SideCondition>& facts);

}  // namespace quorvane
