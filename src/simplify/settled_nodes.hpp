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
#include <vector>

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
  // Shared ids are dense from 0: they index a byte array, asked once per child
  // at every node of every pass. Private ids (top bit set) go to a map.
  uint8_t bits(ExprId id) const {
    if (raw(id) < dense_.size()) return dense_[raw(id)];
    if (!ExprPool::is_private(id)) return 0;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? 0 : it->second;
  }
  uint8_t& slot(ExprId id) {
    if (!ExprPool::is_private(id) && raw(id) < dense_.size()) return dense_[raw(id)];
    return grow_to(id);
  }
  [[gnu::noinline]] uint8_t& grow_to(ExprId id) {
    if (ExprPool::is_private(id)) return sparse_[id];
    dense_.resize(std::max<size_t>(raw(id) + 1, dense_.size() * 2), 0);
    return dense_[raw(id)];
  }
  std::vector<uint8_t> dense_;
  absl::flat_hash_map<ExprId, uint8_t> sparse_;
};

}  // namespace quorvane
