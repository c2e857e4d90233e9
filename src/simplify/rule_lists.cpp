/*
 * Builds the simplifiers' rule lists by looking up names with builtin_rule, in the order written.
 * Each list owns its rules, while a dispatch built from one only points into it. The default list
 * is also the base of the trigonometric normal form and of lists extended by a caller.
 */
#include "simplify/rule_lists.hpp"

#include <initializer_list>

#include "simplify/builtin_rules.hpp"
#include "simplify/engine.hpp"

namespace quorvane {

namespace {

void append(RuleList& list, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) list.push_back(builtin_rule(n));
}

}  // namespace

RuleList default_rules(bool expand) {
  RuleList list;
  append(list, {"flatten_mul", "flatten_add", "mul_zero", "add_zero", "mul_one", "pow_zero", "pow_one",
                "const_fold", "primitive_simplify", "sqrt_integer", "collect_add_terms", "collect_mul_factors",
                "canonical_order", "distribute_neg_over_add", "sqrt_of_even_power"});
  // Appended last, so the other rules are offered a node before expansion is.
  if (expand) append(list, {"expand_pow", "expand_mul"});
  return list;
}

const RuleDispatch& default_dispatch(bool expand) {
  // Declared before the dispatches, which point at these rules. Both variants are built on the
  // first call, whichever is asked for, and static initialisation makes that first call
  // thread-safe.
  static const RuleList lists[2] = {default_rules(false), default_rules(true)};
  static const RuleDispatch dispatches[2] = {RuleDispatch(lists[0]), RuleDispatch(lists[1])};
  return dispatches[expand ? 1 : 0];
}

RuleList default_rules(const SimplifyConfig& config) { return default_rules(config.expand); }

RuleList trig_rules() {
  RuleList list;
  append(list, {"flatten_mul", "flatten_add", "sin_neg", "cos_neg", "tan_expand", "sin_sq_plus_cos_sq",
                "cosh_sq_minus_sinh_sq", "sin_double_angle", "cos_double_angle", "sin_angle_sub", "cos_angle_sub"});
  return list;
}

RuleList trig_normal_form_rules() {
  RuleList list = default_rules(true);
  append(list, {"sin_neg", "cos_neg", "sin_sq_plus_cos_sq", "pythagorean_multi_angle"});
  return list;
}

RuleList log_exp_rules() {
  RuleList list;
  append(list, {"log_of_exp", "product_of_exps", "pow_of_exp", "collect_add_terms"});
  return list;
}

RuleList pauli_rule_sets() {
  RuleList list;
  append(list, {"pauli_algebra"});
  return list;
}

RuleList clifford_rule_sets() {
  RuleList list;
  append(list, {"clifford_orthogonal"});
  return list;
}

// The rules are uniquely owned, so the caller's list is taken by value and its elements moved out,
// keeping their order.
RuleList default_rules_with(RuleList extra) {
  RuleList list = default_rules(false);
  for (auto& r : extra) list.push_back(std::move(r));
  return list;
}

}  // namespace quorvane
