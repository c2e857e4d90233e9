#pragma once
// The table of built-in rules by name, and the boxes the rule lists hold.
#include <span>
#include <string_view>

#include "simplify/rule.hpp"

namespace quorvane {

using RuleFn = RuleResult (*)(ExprId, ExprPool&);

struct BuiltinRuleInfo {
  std::string_view name;
  NodeKindMask mask;
  RuleFn apply;
  // At sums, products, powers and calls, the operand gate that must be open
  // for the rule to fire there (simplify/operand_gates.hpp); 0 when it is
  // always asked.
  uint8_t operand_gate = 0;
};

// Every built-in rule, in the order of the rule table.
std::span<const BuiltinRuleInfo> builtin_rule_table();
// A boxed built-in rule; an unknown name is a programming error.
std::unique_ptr<Rule> builtin_rule(std::string_view name);
// The operand gate of a boxed built-in rule; 0 for any other rule.
uint8_t builtin_operand_gate(const Rule& rule);

}  // namespace quorvane
