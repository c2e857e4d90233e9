#pragma once
// What one pass of the rewrite engine turned each node into, asked at every
// node the pass meets. Shared ids index paged slots that carry the pass that
// wrote them, so the next pass forgets the last one by counting up instead of
// clearing. Private ids go to a map.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>

#include "kernel/id_pages.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

class NodeMemo {
 public:
  std::optional<ExprId> find(ExprId id) const {
    if (ExprPool::is_private(id)) {
      if (sparse_.empty()) return std::nullopt;
      auto it = sparse_.find(id);
      if (it == sparse_.end()) return std::nullopt;
      return it->second;
    }
    const Slot* slot = slots_.find(raw(id));
    if (slot && slot->pass == pass_) return slot->value;
    return std::nullopt;
  }
  void set(ExprId id, ExprId value) {
    if (ExprPool::is_private(id)) {
      sparse_[id] = value;
      return;
    }
    slots_.at(raw(id)) = Slot{pass_, value};
  }
  // Forgets every entry.
  void next_pass() {
    sparse_.clear();
    if (++pass_ != 0) return;
    slots_.reset();
    pass_ = 1;
  }

 private:
  struct Slot {
    uint32_t pass = 0;  // 0: never written
    ExprId value{};
  };
  uint32_t pass_ = 1;
  IdPages<Slot> slots_;
  absl::flat_hash_map<ExprId, ExprId> sparse_;
};

}  // namespace quorvane
