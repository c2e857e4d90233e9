#pragma once
// A rule list grouped by node kind: for each kind bit, the rules whose mask
// holds it, in list order. The engine asks only these, so a rule that cannot
// match a node costs nothing there (not even a virtual call for its mask).
#include <array>
#include <span>
#include <vector>

#include "simplify/rule.hpp"

namespace quorvane {

class RuleDispatch {
 public:
  explicit RuleDispatch(const RuleList& rules);
  std::span<const Rule* const> for_kind(NodeKind k) const;
  // Whether every rule for this kind has declines that stick (Rule::declines_stick).
  bool declines_stick(NodeKind k) const;

 private:
  static constexpr size_t kBits = 16;
  std::array<std::vector<const Rule*>, kBits> by_bit_;
  std::array<bool, kBits> sticks_{};
};

}  // namespace quorvane
