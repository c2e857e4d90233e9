#pragma once
// A rule list grouped by node kind: for each kind, the rules whose mask holds
// its bit, in list order. The engine asks only these, so a rule that cannot
// match a node costs nothing there (not even a virtual call for its mask).
#include <array>
#include <span>
#include <vector>

#include "simplify/rule.hpp"

namespace quorvane {

class RuleDispatch {
 public:
  explicit RuleDispatch(const RuleList& rules);
  // Both are asked at every node of every pass: one array read each.
  std::span<const Rule* const> for_kind(NodeKind k) const { return by_kind_[size_t(k)]; }
  // Whether every rule for this kind has declines that stick (Rule::declines_stick).
  bool declines_stick(NodeKind k) const { return sticks_[size_t(k)]; }
  // Beside for_kind, each rule's operand gate (simplify/operand_gates.hpp; 0:
  // always asked); empty for a kind where no rule has one.
  std::span<const uint8_t> gates(NodeKind k) const { return gates_[size_t(k)]; }

 private:
  static constexpr size_t kKinds = size_t(NodeKind::RootSum) + 1;
  std::array<std::vector<const Rule*>, kKinds> by_kind_;
  std::array<bool, kKinds> sticks_{};
  std::array<std::vector<uint8_t>, kKinds> gates_;
};

}  // namespace quorvane
