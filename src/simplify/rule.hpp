#pragma once
// The rewrite-rule interface: a named, stateless rewrite of one node, offered
// by the engine only at nodes whose kind bit its mask holds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

using NodeKindMask = uint16_t;

namespace kind_bits {
inline constexpr NodeKindMask Add = 0x0001;
inline constexpr NodeKindMask Mul = 0x0002;
inline constexpr NodeKindMask Pow = 0x0004;
inline constexpr NodeKindMask Func = 0x0008;
inline constexpr NodeKindMask Integer = 0x0010;
inline constexpr NodeKindMask Rational = 0x0020;
inline constexpr NodeKindMask Float = 0x0040;
inline constexpr NodeKindMask Symbol = 0x0080;
inline constexpr NodeKindMask Other = 0x0100;  // Piecewise, Predicate, quantifiers, BigO, RootSum
inline constexpr NodeKindMask Every = 0xFFFF;
}  // namespace kind_bits

NodeKindMask kind_bit(NodeKind k);

// A rewrite of one node: the new id and the steps documenting it.
struct Rewrite {
  ExprId value;
  std::vector<RewriteStep> steps;
};

// What a rule returns: the new id and the one step documenting it, held in
// place so that a rule firing allocates no list (the engine moves the step
// into its log).
struct RuleStep {
  ExprId value;
  RewriteStep step;
  // Set by a rule that has shown the same rule declines at `value` and would
  // intern nothing in finding that out: the engine then does not ask it.
  bool rule_declines_value = false;
};
using RuleResult = std::optional<RuleStep>;

class Rule {
 public:
  virtual ~Rule() = default;
  virtual std::string_view name() const = 0;
  virtual RuleResult apply(ExprId id, ExprPool& pool) const = 0;
  virtual NodeKindMask kind_mask() const = 0;
  // True when apply depends on nothing but the node and the pool and does
  // nothing besides interning nodes: a node it declined once it declines again.
  virtual bool declines_stick() const { return false; }
};

using RuleList = std::vector<std::unique_ptr<Rule>>;

// The one-step result every rule returns.
inline RuleStep single_step(std::string_view rule, ExprId before, ExprId after,
                            std::vector<SideCondition> side_conditions = {}) {
  return RuleStep{after, RewriteStep{rule, before, after, std::move(side_conditions)}};
}

}  // namespace quorvane
