#pragma once
// The index of a table's live rows by input tuple: open addressing with linear probing
// over 4-byte slots, at most half full. A slot holds a row position in its low bits, then
// the distance from the slot the position's hash points at (saturating), then as many
// bits of the hash as are left, which spare most probes a read of the row. Deletion
// shifts the following slots back instead of leaving tombstones, so lookups stay short
// however many rows rebuilding moves; the distances tell which slots may move, and for
// a saturated one the caller gives the row's hash. The table owns no keys and too little
// of each hash to move its entries itself: a lookup asks the caller whether the row at a
// candidate position holds the tuple sought, and the caller re-adds its rows when the
// index is reset larger (has_room says when).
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
    for (size_t i = home(hash); slots_[i] != kEmpty; i = (i + 1) & mask())
      if (tag_of(slots_[i]) == t && same(pos_of(slots_[i]))) return pos_of(slots_[i]);
    return std::nullopt;
  }
  // Hint for a lookup some steps ahead: the first slot it reads.
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(hash)]);
  }
  // Whether one more entry, at position `pos` or below, fits without a reset.
  bool has_room(size_t pos) const { return (size_ + 1) * 2 <= slots_.size() && pos < pos_limit_; }
  // Files `pos` under `hash`; the index must have room for it.
  void add(uint64_t hash, uint32_t pos);
  // Removes the entry of `pos` filed under `hash`; nothing when there is none.
  // `hash_at(p)` gives the hash the row at position p is filed under.
  template <class HashAt>
  void erase(uint64_t hash, uint32_t pos, HashAt&& hash_at) {
    auto found = slot_of(hash, pos);
    if (!found) return;
    // Backward-shift deletion: move up every later slot of the run whose home does not
    // lie cyclically in (hole, slot], that is whose distance from its home is at least
    // the hole's distance from it.
    size_t hole = *found;
    for (size_t j = (hole + 1) & mask(); slots_[j] != kEmpty; j = (j + 1) & mask()) {
      size_t d = dist_of(slots_[j]);
      if (d == dist_max_) d = (j - home(hash_at(pos_of(slots_[j])))) & mask();
      const size_t gap = (j - hole) & mask();
      if (d < gap) continue;
      slots_[hole] = entry(pos_of(slots_[j]), d - gap, tag_of(slots_[j]));
      hole = j;
    }
    slots_[hole] = kEmpty;
    --size_;
  }
  // Points the entry of `from` filed under `hash` at `to`, which must be below the
  // positions the index has room for.
  void replace(uint64_t hash, uint32_t from, uint32_t to);
  // Empties the index, sized for `expected` entries at positions below `positions`. The
  // old slots are freed before the new ones are taken.
  void reset(size_t expected, size_t positions);
  size_t size() const { return size_; }
  size_t bytes() const { return slots_.capacity() * sizeof(uint32_t); }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // The multiplicative tuple hash mixes best into its high bits: the home slot takes the
  // upper half's low bits, the tag the top bits.
  size_t home(uint64_t hash) const { return uint32_t(hash >> 32) & mask(); }
  // Shifts through 64-bit words, so no tag bits (tag_bits_ = 0) needs no branch.
  uint32_t tag(uint64_t hash) const { return uint32_t((hash >> 1) >> (63 - tag_bits_)); }
  uint32_t pos_of(uint32_t s) const { return s & pos_mask_; }
  uint32_t dist_of(uint32_t s) const { return uint32_t(uint64_t(s) >> pos_bits_) & dist_max_; }
  uint32_t tag_of(uint32_t s) const { return uint32_t(uint64_t(s) >> (32 - tag_bits_)); }
  uint32_t entry(uint32_t pos, size_t dist, uint32_t t) const {
    const uint32_t d = dist < dist_max_ ? uint32_t(dist) : dist_max_;
    return pos | uint32_t(uint64_t(d) << pos_bits_) | uint32_t(uint64_t(t) << (32 - tag_bits_));
  }
  size_t mask() const { return mask_; }
  std::optional<size_t> slot_of(uint64_t hash, uint32_t pos) const;

  LargeVector<uint32_t> slots_;
  size_t mask_ = 0;  // slots_.size() - 1 once there are slots
  size_t size_ = 0;
  // Positions take pos_bits_ bits and stay below pos_limit_ = 2^pos_bits_ - 1, so no
  // entry is all ones (kEmpty); distances take up to 4 bits, the tag the rest.
  uint32_t pos_bits_ = 0, dist_bits_ = 0, tag_bits_ = 0;
  uint32_t pos_mask_ = 0, dist_max_ = 0;
  size_t pos_limit_ = 0;
};

}  // namespace velmora
