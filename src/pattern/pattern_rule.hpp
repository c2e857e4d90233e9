#pragma once
// A user rewrite rule: left side pattern, right side template, in one pool.
#include "simplify/rule.hpp"

namespace quorvane {

class PatternRule final : public Rule {
 public:
  PatternRule(ExprId lhs, ExprId rhs) : lhs_(lhs), rhs_(rhs) {}
  std::string_view name() const override { return "pattern_rule"; }
  RuleResult apply(ExprId id, ExprPool& pool) const override;
  NodeKindMask kind_mask() const override { return kind_bits::Every; }
  ExprId lhs() const { return lhs_; }
  ExprId rhs() const { return rhs_; }

 private:
  ExprId lhs_;
  ExprId rhs_;
};

// One PatternRule per (lhs, rhs) pair, in order, and nothing else.
RuleList pattern_rule_list(const std::vector<std::pair<ExprId, ExprId>>& rules);

}  // namespace quorvane
