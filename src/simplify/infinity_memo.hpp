#pragma once
// Whether a subtree mentions ∞ is a fixed property of a node (nodes never
// change), yet the cancelling rules ask it of the same large subtrees again and
// again, pass after pass. A sequential run installs one memo on its thread, so
// each node is walked at most once per run; without a memo (parallel workers),
// the question is answered by a fresh walk.
#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

class InfinityMemo {
 public:
  explicit InfinityMemo(const ExprPool& pool) : pool_(pool) {}
  const ExprPool& pool() const { return pool_; }
  enum class Known : uint8_t { Unknown, No, Yes };
  Known get(ExprId id) const {
    auto it = known_.find(id);
    return it == known_.end() ? Known::Unknown : it->second;
  }
  void set(ExprId id, Known k) { known_[id] = k; }

 private:
  const ExprPool& pool_;
  // Hashed, not indexed by id: a small run in a big pool stays small.
  absl::flat_hash_map<ExprId, Known> known_;
};

// Makes `memo` the calling thread's memo while in scope (the previous one returns after).
class InfinityMemoScope {
 public:
  explicit InfinityMemoScope(InfinityMemo* memo);
  ~InfinityMemoScope();
  InfinityMemoScope(const InfinityMemoScope&) = delete;
  InfinityMemoScope& operator=(const InfinityMemoScope&) = delete;

 private:
  InfinityMemo* previous_;
};

// The calling thread's memo for `pool`, or null.
InfinityMemo* infinity_memo_for(const ExprPool& pool);

}  // namespace quorvane
