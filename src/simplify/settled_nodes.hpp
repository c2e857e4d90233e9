#pragma once
// What a run learns about nodes that stays true for the rest of the run. A
// node at which every rule declined is asked again in every later pass, and a
// node whose whole subtree is like that comes back unchanged, without steps.
// Both only hold for rules whose answer depends on nothing but the node and the
// pool (RuleDispatch::declines_stick): nodes are immutable and the pool only
// grows, so such a rule declines the same node the same way every time, and
// asking again would intern nothing new.
#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "kernel/expr.hpp"

namespace quorvane {

class SettledNodes {
 public:
  bool declined(ExprId id) const { return bits(id) & kDeclined; }
  bool settled(ExprId id) const { return bits(id) & kSettled; }
  void mark_declined(ExprId id) { bits_[id] |= kDeclined; }
  void mark_settled(ExprId id) { bits_[id] |= kDeclined | kSettled; }

 private:
  static constexpr uint8_t kDeclined = 1, kSettled = 2;
  uint8_t bits(ExprId id) const {
    auto it = bits_.find(id);
    return it == bits_.end() ? 0 : it->second;
  }
  absl::flat_hash_map<ExprId, uint8_t> bits_;
};

}  // namespace quorvane
