#pragma once
// The index of a table's live rows by input tuple: open addressing with linear probing
// over 8-byte slots (row position, 32 hash bits), at most half full. Deletion shifts the
// following slots back instead of leaving tombstones, so lookups stay short however many
// rows rebuilding moves. The table owns no keys: a lookup asks the caller whether the
// row at a candidate position holds the tuple sought.
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/util/large_alloc.hpp"

namespace velmora {

class RowIndex {
 public:
  template <class Same>
  std::optional<uint32_t> find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t t = tag(hash);
    for (size_t i = t & mask(); slots_[i].pos != kEmpty; i = (i + 1) & mask())
      if (slots_[i].tag == t && same(slots_[i].pos)) return slots_[i].pos;
    return std::nullopt;
  }
  // Hints for a lookup some steps ahead: the first slot it reads, and the position in
  // the first slot whose hash bits match (if that slot is present).
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag(hash) & mask()]);
  }
  std::optional<uint32_t> candidate(uint64_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t t = tag(hash);
    for (size_t i = t & mask(); slots_[i].pos != kEmpty; i = (i + 1) & mask())
      if (slots_[i].tag == t) return slots_[i].pos;
    return std::nullopt;
  }
  void add(uint64_t hash, uint32_t pos);
  // Removes the entry of `pos` filed under `hash`; nothing when there is none.
  void erase(uint64_t hash, uint32_t pos);
  // Points the entry of `from` filed under `hash` at `to`.
  void replace(uint64_t hash, uint32_t from, uint32_t to);
  // Empties the index, sized for `expected` entries.
  void reset(size_t expected);
  size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    uint32_t pos = kEmpty;
    uint32_t tag = 0;
  };
  // The multiplicative tuple hash mixes best into its high bits.
  static uint32_t tag(uint64_t hash) { return uint32_t(hash >> 32); }
  size_t mask() const { return slots_.size() - 1; }
  std::optional<size_t> slot_of(uint64_t hash, uint32_t pos) const;
  void place(Slot s);
  void grow();

  LargeVector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace velmora
