#pragma once
// Union-find over e-class ids, with per-sort lists of ids that stopped being roots.
#include <cstdint>
#include <vector>

#include "velmora/util/common.hpp"

namespace velmora {

class UnionFind {
 public:
  using IdLists = SymbolMap<std::vector<uint64_t>>;

  uint64_t make_set() {
    parents_.push_back(parents_.size());
    return parents_.size() - 1;
  }
  // Root of the class of x; re-points every second node of the walked path to its
  // grandparent (path halving).
  uint64_t find(uint64_t x) {
    uint64_t c = at(x), slot = x;
    for (;;) {
      uint64_t g = at(c);
      if (g == c) return c;
      uint64_t n = at(g);
      parents_[slot] = n;
      slot = g;
      c = n;
    }
  }
  bool find_mut(Value& v) {
    uint64_t r = find(v.bits);
    bool changed = r != v.bits;
    v.bits = r;
    return changed;
  }
  struct UnionResult {
    uint64_t root;
    bool changed;
    uint64_t other;
  };
  // The first argument's root survives.
  UnionResult unite(uint64_t a, uint64_t b) {
    uint64_t ra = find(a);
    uint64_t rb = find(b);
    if (ra == rb) return {ra, false, rb};
    parents_[rb] = ra;
    ++union_count_;
    return {ra, true, rb};
  }
  uint64_t union_values(uint64_t a, uint64_t b, Symbol sort) {
    UnionResult r = unite(a, b);
    if (r.changed) staged_[sort].push_back(r.other);
    return r.root;
  }
  void promote_staged_ids() {
    std::swap(staged_, recent_);
    for (auto it = staged_.begin(); it != staged_.end(); ++it) it.value().clear();
  }

  uint64_t union_count() const { return union_count_; }
  const IdLists& recent_ids() const { return recent_; }
  const IdLists& staged_ids() const { return staged_; }
  const std::vector<uint64_t>& parents() const { return parents_; }
  size_t size() const { return parents_.size(); }

 private:
  uint64_t at(uint64_t i) const {
    if (i >= parents_.size()) fatal("index out of bounds: e-class id outside the union-find");
    return parents_[i];
  }
  std::vector<uint64_t> parents_;
  IdLists recent_, staged_;
  uint64_t union_count_ = 0;
};

}  // namespace velmora
