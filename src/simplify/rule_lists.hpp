#pragma once
// The ordered rule lists of the simplifiers. The engine tries rules in list
// order, so the order is part of the behaviour.
#include "simplify/rule.hpp"
#include "simplify/rule_dispatch.hpp"

namespace quorvane {

struct SimplifyConfig;

// The default list (fifteen rules, "expand_pow" and "expand_mul" appended when
// the configuration expands). "primitive_simplify" joins it only while a
// special-function registry is linked.
RuleList default_rules(const SimplifyConfig& config);
RuleList default_rules(bool expand = false);
// default_rules(expand) grouped by kind, built once per process: the rules are
// stateless, and the hot entry points (simplify, the assumption-aware simplify)
// would otherwise build the list and its grouping on every call.
const RuleDispatch& default_dispatch(bool expand = false);
RuleList trig_rules();
RuleList trig_normal_form_rules();
RuleList log_exp_rules();
RuleList pauli_rule_sets();
RuleList clifford_rule_sets();
// The default list with the one rule of a rule set appended.
RuleList default_rules_with(RuleList extra);

}  // namespace quorvane
