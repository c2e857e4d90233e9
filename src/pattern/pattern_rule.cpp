/*
 * Applies user rewrite rules: matches a node against the left side, then builds the right side
 * from the bindings found.
 */
#include "pattern/pattern_rule.hpp"

#include "pattern/matcher.hpp"

namespace quorvane {

RuleResult PatternRule::apply(ExprId id, ExprPool& pool) const {
  auto b = match_rule_pattern(lhs_, id, {}, pool);
  if (!b) return std::nullopt;
  ExprId built = instantiate_pattern(rhs_, *b, pool);
  // A template that rebuilds the same id counts as no rewrite.
  if (built == id) return std::nullopt;
  return single_step("pattern_rule", id, built);
}

RuleList pattern_rule_list(const std::vector<std::pair<ExprId, ExprId>>& rules) {
  RuleList list;
  for (auto [l, r] : rules) list.push_back(std::make_unique<PatternRule>(l, r));
  return list;
}

}  // namespace quorvane
