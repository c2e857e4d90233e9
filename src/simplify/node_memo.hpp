#pragma once
// What one pass of the rewrite engine turned each node into, asked at every
// node the pass meets. Shared ids are dense from 0: below a bound that keeps
// the array small they index slots that carry the pass that wrote them, so the
// next pass forgets the last one by counting up instead of clearing. Private
// ids and larger ones go to a map.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

class NodeMemo {
 public:
  std::optional<ExprId> find(ExprId id) const {
    const uint32_t i = raw(id);
    if (i < slots_.size()) {
      if (slots_[i].pass == pass_) return slots_[i].value;
      return std::nullopt;
    }
    if (sparse_.empty()) return std::nullopt;
    auto it = sparse_.find(id);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
  }
  void set(ExprId id, ExprId value) {
    const uint32_t i = raw(id);
    if (i >= kDenseLimit) {
      sparse_[id] = value;
      return;
    }
    if (i >= slots_.size()) slots_.resize(std::min<size_t>(std::max<size_t>(i + 1, slots_.size() * 2), kDenseLimit));
    slots_[i] = Slot{pass_, value};
  }
  // Forgets every entry.
  void next_pass() {
    sparse_.clear();
    if (++pass_ != 0) return;
    std::ranges::fill(slots_, Slot{});
    pass_ = 1;
  }

 private:
  static constexpr uint32_t kDenseLimit = uint32_t(1) << 20;
  struct Slot {
    uint32_t pass = 0;  // 0: never written
    ExprId value{};
  };
  uint32_t pass_ = 1;
  std::vector<Slot> slots_;
  absl::flat_hash_map<ExprId, ExprId> sparse_;
};

}  // namespace quorvane
