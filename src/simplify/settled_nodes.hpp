#pragma once
// What a run learns about nodes that stays true for the rest of the run. A
// node at which every rule declined is asked again in every later pass, and a
// node whose whole subtree is like that comes back unchanged, without steps.
// Both only hold for rules whose answer depends on nothing but the node and the
// pool (RuleDispatch::declines_stick): nodes are immutable and the pool only
// grows, so such a rule declines the same node the same way every time, and
// asking again would intern nothing new.
#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

// The same knowledge shared by the workers of a parallel run: one atomic byte
// per id below a capacity fixed between passes (room for the pool to grow
// fourfold meanwhile). Ids beyond it are simply not remembered, which only
// costs a rescan. calloc keeps untouched pages free.
class SharedSettledNodes {
 public:
  // Between passes only (no worker running): makes room for ids up to 4·len.
  void reserve_for(size_t len);
  bool declined(ExprId id) const { return bits(id) & kDeclined; }
  bool settled(ExprId id) const { return bits(id) & kSettled; }
  void mark_declined(ExprId id) { set(id, kDeclined); }
  void mark_settled(ExprId id) { set(id, kDeclined | kSettled); }

 private:
  static constexpr uint8_t kDeclined = 1, kSettled = 2;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  uint8_t bits(ExprId id) const {
    if (raw(id) >= capacity_) return 0;
    return std::atomic_ref<uint8_t>(bits_.get()[raw(id)]).load(std::memory_order_relaxed);
  }
  void set(ExprId id, uint8_t b) {
    if (raw(id) < capacity_) std::atomic_ref<uint8_t>(bits_.get()[raw(id)]).fetch_or(b, std::memory_order_relaxed);
  }
  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[], Free> bits_;
};

}  // namespace quorvane
