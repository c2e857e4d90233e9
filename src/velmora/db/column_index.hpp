#pragma once
// The rows of a table by the value of one column, for joins and rebuilding: the values in
// the order of the rows that first hold them (the order a join iterates them in), each
// with its rows in position order. Rows filed into an empty index (a new table's, or
// after a compaction) are counted per value first, so their lists are slices of one
// array of exactly their size; rows filed after that go to a short list per value, read
// after its slice. Values are found through an open-addressing table of their numbers.
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/util/common.hpp"
#include "velmora/util/large_alloc.hpp"

namespace velmora {

class ColumnIndex {
 public:
  explicit ColumnIndex(Symbol sort) : sort(sort) {}

  // The number of values, and value k in order of first appearance.
  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  Value key(uint32_t k) const { return keys_[k]; }
  // The number of value v, if some row holds it.
  std::optional<uint32_t> find(Value v) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = home(v);; i = (i + 1) & mask_) {
      const uint32_t k = slots_[i];
      if (k == kEmpty) return std::nullopt;
      if (keys_[k] == v) return k;
    }
  }
  // Calls f(position) for the rows of value k, in position order.
  template <class F>
  void for_each_row(uint32_t k, F&& f) const {
    if (k < counted_keys_)
      for (uint32_t i = start_[k]; i < start_[k + 1]; ++i) f(counted_[i]);
    for (uint32_t p : added_[k]) f(p);
  }

  // Files a run of rows: walk(file) calls file(value, position) for each row to file, in
  // position order. An empty index walks them twice: the first walk numbers and counts
  // the values, noting each row's number in `numbers` (scratch, reused by the caller for
  // the next index), the second places each row in its value's slice by that number.
  template <class Walk>
  void file(Walk&& walk, LargeVector<uint32_t>& numbers) {
    Cursor at;
    if (!empty()) {
      walk([&](Value v, uint32_t p) { added_[at.number(*this, v)].push_back(p); });
      return;
    }
    // start_[k + 1] counts value k's rows, then (summed) ends its slice.
    numbers.clear();
    walk([&](Value v, uint32_t) {
      const uint32_t k = at.number(*this, v);
      numbers.push_back(k);
      if (k + 2 > start_.size()) start_.resize(k + 2, 0);
      ++start_[k + 1];
    });
    if (empty()) return;
    for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    counted_.resize(start_.back());
    counted_keys_ = uint32_t(keys_.size());
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    const uint32_t* k = numbers.data();
    walk([&](Value, uint32_t p) { counted_[next[*k++]++] = p; });
  }

  // Bytes held, from container sizes.
  uint64_t bytes() const;

  Symbol sort;

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // Neighbouring rows often share a value: its number is looked up once for them.
  struct Cursor {
    std::optional<Value> held;
    uint32_t k = 0;
    uint32_t number(ColumnIndex& index, Value v) {
      if (held != v) {
        held = v;
        k = index.number_of(v);
      }
      return k;
    }
  };
  // The top bits of a multiplicative hash pick the slot.
  size_t home(Value v) const { return size_t((v.bits * kHashMul) >> shift_); }
  // The number of v, made for a value not seen before.
  uint32_t number_of(Value v) {
    if (!slots_.empty())
      for (size_t i = home(v);; i = (i + 1) & mask_) {
        const uint32_t k = slots_[i];
        if (k == kEmpty) break;
        if (keys_[k] == v) return k;
      }
    return add(v);
  }
  // Numbers v, which has none yet.
  uint32_t add(Value v);
  void grow();

  std::vector<Value> keys_;
  std::vector<uint32_t> slots_;  // value numbers, kEmpty for none; at most half full
  size_t mask_ = 0;
  unsigned shift_ = 64;
  // The counted rows: value k's lie in counted_[start_[k], start_[k + 1]) for the
  // counted_keys_ values the last filing of an empty index found.
  std::vector<uint32_t> start_, counted_;
  uint32_t counted_keys_ = 0;
  // Rows filed since, per value.
  std::vector<absl::InlinedVector<uint32_t, 2>> added_;
};

}  // namespace velmora
