/*
 * Classifies an integrand by its top node alone and words the reason for declining it from that
 * class. integrand_shape copies out the operands, base and exponent, or name and argument that
 * belong to the case; basic_rule_decline switches on the resulting tag.
 */
#include "integrate/driver/integrand_shape.hpp"

#include "kernel/display.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

IntegrandShape integrand_shape(ExprId f, ExprId x, const ExprPool& pool) {
  using Tag = IntegrandShape::Tag;
  const ExprData& n = pool.node(f);
  switch (kind_of(n)) {
    // Only the integration variable is Variable; another symbol is a constant here, so it shares
    // Leaf with the numbers.
    case NodeKind::Symbol: return {f == x ? Tag::Variable : Tag::Leaf};
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return {Tag::Leaf};
    case NodeKind::Add: return {Tag::Sum, std::get<node::Add>(n).children};
    case NodeKind::Mul: return {Tag::Product, std::get<node::Mul>(n).children};
    case NodeKind::Pow: {
      const auto& w = std::get<node::Pow>(n);
      // Fields are filled by position, so this and the Call case depend on the declaration order
      // in IntegrandShape.
      return {Tag::Power, {}, w.base, w.exp};
    }
    case NodeKind::Func: {
      const auto& c = std::get<node::Func>(n);
      if (c.args.size() != 1) return {Tag::Unsupported};
      return {Tag::Call, {}, {}, {}, c.name, c.args[0]};
    }
    default: return {Tag::Unsupported};
  }
}

std::string basic_rule_decline(ExprId f, ExprId x, const ExprPool& pool) {
  using Tag = IntegrandShape::Tag;
  const IntegrandShape s = integrand_shape(f, x, pool);
  switch (s.tag) {
    case Tag::Product: return "∫ " + message_text(pool, f) + " — irreducible product of var-dependent factors";
    case Tag::Power: return "∫ (expr)^(exp) where base or exp is non-trivial";
    case Tag::Call:
      // The argument is tested before the name, so sqrt(2·x) gets this message and only sqrt(x)
      // itself reaches the next one.
      if (s.argument != x) return "∫ " + s.name + "(non-trivial arg) — no rule-engine chain rule; later tiers declined too";
      if (head_from_name(s.name) == Head::sqrt) return "∫ sqrt(x) — not in the supported Risch subset";
      return "∫ " + s.name + "(x)";
    case Tag::Unsupported: return "unsupported expression node";
    default: return "∫ " + message_text(pool, f);  // x, leaves and sums always have a rule
  }
}

}  // namespace quorvane
