/*
 * Binds the rewrite functions declared in the rule headers to the Rule interface the rule lists
 * work with. A constant table gives a function its name, the node kinds it is asked at and its
 * operand gate. builtin_rule finds a row by name and boxes it in an adapter that forwards to the
 * row, so the box holds no rule logic of its own. builtin_operand_gate goes the other way and
 * reads the gate back out of a box.
 */
#include "simplify/builtin_rules.hpp"

#include <array>

#include "base/internal_error.hpp"
#include "simplify/algebra_rules.hpp"
#include "simplify/collect_rules.hpp"
#include "simplify/const_fold_rules.hpp"
#include "simplify/log_exp_rules.hpp"
#include "simplify/operand_gates.hpp"
#include "simplify/power_rules.hpp"
#include "simplify/structural_rules.hpp"
#include "simplify/trig_rules.hpp"

namespace quorvane {

namespace {

namespace kb = kind_bits;
namespace og = operand_gate;

// The size must match the rows: with a larger number the array would end in rows with an empty
// name and a null function, which callers of builtin_rule_table would meet. A row without a fourth
// entry gets gate 0 and is asked whenever its mask fits.
constexpr std::array<BuiltinRuleInfo, 34> kTable = {{
    {"flatten_mul", kb::Mul, apply_flatten_mul, og::Nested},
    {"flatten_add", kb::Add, apply_flatten_add, og::Nested},
    {"mul_zero", kb::Mul, apply_mul_zero, og::Zero},
    {"add_zero", kb::Add, apply_add_zero, og::Zero},
    {"mul_one", kb::Mul, apply_mul_one, og::One},
    {"pow_zero", kb::Pow, apply_pow_zero, og::Zero},
    {"pow_one", kb::Pow, apply_pow_one, og::One},
    {"canonical_order", kb::Add | kb::Mul, apply_canonical_order, og::Unsorted},
    {"distribute_neg_over_add", kb::Mul, apply_distribute_neg_over_add, og::NumberPair},
    {"const_fold", 0x002F, apply_const_fold, og::Numbers},
    {"sqrt_integer", kb::Func, apply_sqrt_integer, og::RootOfNumber},
    {"collect_add_terms", kb::Add, apply_collect_add_terms},
    {"collect_mul_factors", kb::Mul, apply_collect_mul_factors},
    {"primitive_simplify", kb::Func, apply_primitive_simplify},
    {"sqrt_of_even_power", kb::Pow | kb::Func, apply_sqrt_of_even_power, og::RootOfPower},
    {"expand_pow", kb::Pow, apply_expand_pow},
    {"expand_mul", kb::Mul, apply_expand_mul},
    {"exp_pow", kb::Pow, apply_exp_pow},
    {"collect_exp", kb::Mul, apply_collect_exp},
    {"sin_neg", kb::Every, apply_sin_neg},
    {"cos_neg", kb::Every, apply_cos_neg},
    {"tan_expand", kb::Every, apply_tan_expand},
    {"sin_sq_plus_cos_sq", kb::Every, apply_sin_sq_plus_cos_sq},
    {"cosh_sq_minus_sinh_sq", kb::Every, apply_cosh_sq_minus_sinh_sq},
    {"sin_double_angle", kb::Every, apply_sin_double_angle},
    {"cos_double_angle", kb::Every, apply_cos_double_angle},
    {"sin_angle_sub", kb::Every, apply_sin_angle_sub},
    {"cos_angle_sub", kb::Every, apply_cos_angle_sub},
    {"pythagorean_multi_angle", kb::Every, apply_pythagorean_multi_angle},
    {"log_of_exp", kb::Every, apply_log_of_exp},
    {"product_of_exps", kb::Mul, apply_product_of_exps},
    {"pow_of_exp", kb::Pow, apply_pow_of_exp},
    {"pauli_algebra", kb::Every, apply_pauli_algebra},
    {"clifford_orthogonal", kb::Every, apply_clifford_orthogonal},
}};

class BuiltinRule final : public Rule {
 public:
  explicit BuiltinRule(const BuiltinRuleInfo& info) : info_(info) {}
  std::string_view name() const override { return info_.name; }
  RuleResult apply(ExprId id, ExprPool& pool) const override { return info_.apply(id, pool); }
  NodeKindMask kind_mask() const override { return info_.mask; }
  // The expanding rules note the nodes where they hit their limit on the thread.
  bool declines_stick() const override { return info_.name != "expand_pow" && info_.name != "expand_mul"; }
  uint8_t operand_gate() const { return info_.operand_gate; }

 private:
  // Refers to the row instead of copying it, so the row must outlive the box; rows of kTable live
  // as long as the program.
  const BuiltinRuleInfo& info_;
};

}  // namespace

uint8_t builtin_operand_gate(const Rule& rule) {
  // The cast gives null for a Rule of another class, which then reports 0, the gate of a rule that
  // is always asked.
  const auto* b = dynamic_cast<const BuiltinRule*>(&rule);
  return b ? b->operand_gate() : 0;
}

std::span<const BuiltinRuleInfo> builtin_rule_table() { return kTable; }

std::unique_ptr<Rule> builtin_rule(std::string_view name) {
  // A linear scan that takes the first match, so a second row with the same name could not be
  // reached from here.
  for (const BuiltinRuleInfo& info : kTable)
    if (info.name == name) return std::make_unique<BuiltinRule>(info);
  fatal("unknown built-in rule: " + std::string(name));
}

}  // namespace quorvane
