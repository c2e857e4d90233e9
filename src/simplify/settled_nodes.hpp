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

#include "kernel/id_pages.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

class SettledNodes {
 public:
  bool declined(ExprId id) const { return bits(id) & kDeclined; }
  bool settled(ExprId id) const { return bits(id) & kSettled; }
  void mark_declined(ExprId id) { slot(id) |= kDeclined; }
  void mark_settled(ExprId id) { slot(id) |= kDeclined | kSettled; }

 private:
  static constexpr uint8_t kDeclined = 1, kSettled = 2;
  // Asked once per child at every node of every pass: shared ids index paged
  // bytes (kernel/id_pages.hpp); private ids (top bit set) go to a map.
  uint8_t bits(ExprId id) const {
    if (!ExprPool::is_private(id)) {
      const uint8_t* b = dense_.find(raw(id));
      return b ? *b : 0;
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? 0 : it->second;
  }
  uint8_t& slot(ExprId id) {
    if (ExprPool::is_private(id)) return sparse_[id];
    return dense_.at(raw(id));
  }
  IdPages<uint8_t> dense_;
  absl::flat_hash_map<ExprId, uint8_t> sparse_;
};

}  // namespace quorvane
