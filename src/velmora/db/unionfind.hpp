#pragma once
// Union-find over e-class ids, with per-sort lists of ids that stopped being roots.
// Parents are 32-bit: ids are made one per new e-node, and a run stops with a fatal
// error before it would pass 2^32 of them.
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/util/common.hpp"
#include "velmora/util/grow_array.hpp"

namespace velmora {

class UnionFind {
 public:
  // Ids fit 32 bits (parents do): half the memory of the lists of a large union step.
  using IdLists = SymbolMap<GrowArray<uint32_t>>;

  uint64_t make_set() {
    if (parents_.size() >= kMaxIds) fatal("e-class ids exhausted: more than 2^32 made in one run");
    parents_.push_back(uint32_t(parents_.size()));
    return parents_.size() - 1;
  }
  // Root of the class of x; re-points every second node of the walked path to its
  // grandparent (path halving).
  uint64_t find(uint64_t x) {
    uint32_t c = at(x);
    uint64_t slot = x;
    for (;;) {
      uint32_t g = parents_[c];
      if (g == c) return c;
      uint32_t n = parents_[g];
      parents_[slot] = n;
      slot = g;
      c = n;
    }
  }
  // The root of x without shortening its path, for memory hints (x must be an id).
  uint64_t peek_root(uint64_t x) const {
    uint32_t c = at(x);
    while (parents_[c] != c) c = parents_[c];
    return c;
  }
  void prefetch(uint64_t x) const {
    if (x < parents_.size()) __builtin_prefetch(&parents_[x]);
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
    parents_[rb] = uint32_t(ra);
    ++union_count_;
    return {ra, true, rb};
  }
  uint64_t union_values(uint64_t a, uint64_t b, Symbol sort) {
    UnionResult r = unite(a, b);
    if (r.changed) staged_list(sort).push_back(uint32_t(r.other));
    return r.root;
  }
  // Unites the classes of all the values with the first one's, whose root survives and
  // is returned.
  uint64_t union_all(std::span<const Value> values, Symbol sort) {
    uint64_t root = find(values[0].bits);
    for (size_t i = 1; i < values.size(); ++i) root = union_values(root, values[i].bits, sort);
    return root;
  }

  // Emptied lists keep their storage, unless it is large: a saturation's big union steps
  // would otherwise hold two lists of their size between rebuilds.
  void promote_staged_ids() {
    std::swap(staged_, recent_);
    held_.list = nullptr;
    for (auto it = staged_.begin(); it != staged_.end(); ++it) {
      if (it.value().capacity() >= kKeptIds) GrowArray<uint32_t>().swap(it.value());
      else it.value().clear();
    }
  }

  uint64_t union_count() const { return union_count_; }
  const IdLists& recent_ids() const { return recent_; }
  const IdLists& staged_ids() const { return staged_; }
  const GrowArray<uint32_t>& parents() const { return parents_; }
  size_t bytes() const { return parents_.capacity() * sizeof(uint32_t); }
  size_t size() const { return parents_.size(); }

 private:
  static constexpr uint64_t kMaxIds = uint64_t(1) << 32;
  static constexpr size_t kKeptIds = size_t(1) << 16;
  // The list of a sort's ids, found once for a run of unions of that sort and then held
  // by address: the map's values lie in a deque, which keeps them in place as other sorts'
  // lists are added. The swap of promote_staged_ids forgets it, and so does a copy (the
  // address is the original's).
  struct HeldList {
    Symbol sort;
    GrowArray<uint32_t>* list = nullptr;
    HeldList() = default;
    HeldList(const HeldList&) {}
    HeldList& operator=(const HeldList&) {
      list = nullptr;
      return *this;
    }
  };
  GrowArray<uint32_t>& staged_list(Symbol sort) {
    if (held_.list && held_.sort == sort) return *held_.list;
    held_.sort = sort;
    held_.list = &staged_.try_emplace(sort).first.value();
    return *held_.list;
  }
  // Inline wherever an id's parent is read: the message's text stays in a cold call, so
  // rebuilding's hints and finds read a parent without a call of their own.
  uint32_t at(uint64_t i) const {
    if (i >= parents_.size()) [[unlikely]] fatal_outside();
    return parents_[i];
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void fatal_outside() {
    fatal("index out of bounds: e-class id outside the union-find");
  }
  // Every parent is an id already made, so only the id asked for needs a range check.
  GrowArray<uint32_t> parents_;
  IdLists recent_, staged_;
  HeldList held_;
  uint64_t union_count_ = 0;
};

}  // namespace velmora
