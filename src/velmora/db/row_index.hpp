#pragma once
// The index of a table's live rows by input tuple: open addressing with linear probing
// over 4-byte slots, at most half full. A slot holds a row position in its low bits, then
// the distance from the slot the position's hash points at (saturating), then as many
// bits of the hash as are left, which spare most probes a read of the row. The home slot
// takes the hash's top bits and the tag the bits right below them, so a slot with its
// distance knows the top bits of its hash: laying the index out again, doubled, moves
// entries from their slots alone, each doubling taking one tag bit into the home.
// Deletion shifts the following slots back instead of leaving tombstones, so lookups stay
// short however many rows rebuilding moves; the distances tell which slots may move, and
// for a saturated one the caller gives the row's hash. The table owns no keys: a lookup
// asks the caller whether the row at a candidate position holds the tuple sought, and
// when the slots keep too few hash bits for a new layout the caller files its rows again
// (has_room says when a layout is full).
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velmora/util/large_alloc.hpp"

namespace velmora {

class RowIndex {
 public:
  class Reader;
  // A run of lookups and their hints may read the index through a Reader.
  Reader reader() const;
  // The position of the first entry filed under `hash` whose row `same(pos)` accepts.
  template <class Same>
  std::optional<uint32_t> find(uint64_t hash, Same&& same) const;
  // Hint for a lookup some steps ahead: the first slot it reads.
  void prefetch(uint64_t hash) const;
  // Whether one more entry, at position `pos` or below, fits without a new layout.
  bool has_room(size_t pos) const { return (size_ + 1) * 2 <= slots_.size() && pos < l_.pos_limit; }
  // Files `pos` under `hash`; the index must have room for it.
  void add(uint64_t hash, uint32_t pos) {
    if (!has_room(pos)) fatal_no_room();
    const size_t h = l_.home(hash);
    size_t i = h;
    while (slots_[i] != kEmpty) i = (i + 1) & l_.mask;
    slots_[i] = l_.entry(pos, (i - h) & l_.mask, hash);
    ++size_;
  }
  // Removes the entry of `pos` filed under `hash`; nothing when there is none.
  // `hash_at(p)` gives the hash the row at position p is filed under. Inline even in a
  // large caller: rebuilding erases an entry for most rows it visits.
  template <class HashAt>
  [[gnu::always_inline]] void erase(uint64_t hash, uint32_t pos, HashAt&& hash_at) {
    auto found = slot_of(hash, pos);
    if (!found) return;
    // Backward-shift deletion: move up every later slot of the run whose home does not
    // lie cyclically in (hole, slot], that is whose distance from its home is at least
    // the hole's distance from it.
    size_t hole = *found;
    for (size_t j = (hole + 1) & l_.mask; slots_[j] != kEmpty; j = (j + 1) & l_.mask) {
      size_t d = l_.dist_of(slots_[j]);
      if (d == l_.dist_max) d = (j - l_.home(hash_at(l_.pos_of(slots_[j])))) & l_.mask;
      const size_t gap = (j - hole) & l_.mask;
      if (d < gap) continue;
      slots_[hole] = l_.with_dist(slots_[j], d - gap);
      hole = j;
    }
    slots_[hole] = kEmpty;
    --size_;
  }
  // Points the entry of `from` filed under `hash` at `to`, which must be below the
  // positions the index has room for. Inline, as its slot lookup is: rebuilding replaces
  // an entry for most rows it copies, and GCC left both as calls there.
  [[gnu::always_inline]] void replace(uint64_t hash, uint32_t from, uint32_t to) {
    if (to >= l_.pos_limit) fatal_beyond_room();
    if (auto found = slot_of(hash, from)) slots_[*found] = (slots_[*found] & ~l_.pos_mask) | to;
  }
  // Empties the index, sized for `expected` entries at positions below `positions`. Slots
  // of the size needed are filled again in place; others are freed before the new ones
  // are taken.
  void reset(size_t expected, size_t positions);
  // Lays the entries out again as reset(expected, positions) sizes the index, without
  // reading rows: `hash_at(p)` is asked only for an entry whose distance saturated. False,
  // with the index unchanged, when the slots keep fewer bits of the hash than the new
  // home and tag need: the caller then resets the index and files its rows.
  template <class HashAt>
  bool relayout(size_t expected, size_t positions, HashAt&& hash_at) {
    const Layout old = l_;
    const size_t entries = size_;
    if (entries > expected) fatal_no_room();
    const Layout next = Layout::make(expected, positions, entries == 0 ? 64 : old.home_bits + old.tag_bits);
    if (!next.valid) return false;
    LargeVector<uint32_t> from;
    from.swap(slots_);
    l_ = next;
    take_empty_slots();
    const uint32_t* src = from.data();
    const size_t n = from.size();
    uint32_t* dst = slots_.data();
    auto move = [&](size_t i) {
      const uint32_t s = src[i];
      const uint32_t to = old.pos_of(s);
      if (to >= l_.pos_limit) fatal_no_room();
      const uint32_t d = old.dist_of(s);
      const uint64_t hash = d == old.dist_max ? hash_at(to) : old.known_hash(s, (i - d) & old.mask);
      // Entries arrive about in home order, so the slots fill about in order too.
      const size_t h = l_.home(hash);
      size_t j = h;
      while (dst[j] != kEmpty) j = (j + 1) & l_.mask;
      dst[j] = l_.entry(to, (j - h) & l_.mask, hash);
    };
    // About half the slots are empty, at random: a mask of the full ones in each group
    // of eight, rather than a branch per slot that fails to predict half the time.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      unsigned full = 0;
      for (unsigned k = 0; k < 8; ++k) full |= unsigned(src[i + k] != kEmpty) << k;
      for (; full != 0; full &= full - 1) move(i + size_t(std::countr_zero(full)));
    }
    for (; i < n; ++i)
      if (src[i] != kEmpty) move(i);
    size_ = entries;
    return true;
  }
  size_t size() const { return size_; }
  // Frees the spare slots a reset to fewer kept.
  void release_spare() { LargeVector<uint32_t>().swap(spare_); }
  size_t bytes() const { return (slots_.capacity() + spare_.capacity()) * sizeof(uint32_t); }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // How slots are read: their number, and the bits of a slot given to the position, the
  // distance and the tag.
  struct Layout {
    // A layout of at least 2 * expected + 1 slots (a power of two) for positions below
    // `positions`, whose tag takes only hash bits among the top `known` ones (all 64 when
    // the entries' whole hashes are at hand); invalid when the home alone needs more.
    static Layout make(size_t expected, size_t positions, unsigned known);
    // The top bits of the hash (multiplicative, so they mix best) pick the home slot.
    size_t home(uint64_t hash) const { return size_t(hash >> home_shift) & mask; }
    // The hash bits below the home's, in a slot's tag place.
    uint32_t tag_word(uint64_t hash) const { return uint32_t(hash >> tag_shift); }
    uint32_t pos_of(uint32_t s) const { return s & pos_mask; }
    uint32_t dist_of(uint32_t s) const { return uint32_t(uint64_t(s) >> pos_bits) & dist_max; }
    uint32_t entry(uint32_t pos, size_t dist, uint64_t hash) const {
      const uint32_t d = dist < dist_max ? uint32_t(dist) : dist_max;
      return pos | uint32_t(uint64_t(d) << pos_bits) | (tag_word(hash) & tag_mask);
    }
    // Slot s with its distance set to `dist`.
    uint32_t with_dist(uint32_t s, size_t dist) const {
      const uint32_t d = dist < dist_max ? uint32_t(dist) : dist_max;
      return (s & ~uint32_t(uint64_t(dist_max) << pos_bits)) | uint32_t(uint64_t(d) << pos_bits);
    }
    // A hash agreeing with that of slot s, found at `home`, on the top home_bits +
    // tag_bits bits: all that a layout read from the slots may use.
    uint64_t known_hash(uint32_t s, size_t home) const {
      return (home_bits ? uint64_t(home) << (64 - home_bits) : 0) | (uint64_t(s & tag_mask) << tag_shift);
    }

    bool valid = true;
    size_t mask = 0;                       // slots - 1
    unsigned home_bits = 0, tag_bits = 0;  // log2 of the slots; hash bits in a slot's tag
    unsigned home_shift = 63, tag_shift = 32;
    // Positions take pos_bits bits and stay below pos_limit = 2^pos_bits - 1, so no entry
    // is all ones (kEmpty); distances take up to 4 bits, the tag up to the rest.
    unsigned pos_bits = 0;
    uint32_t pos_mask = 0, dist_max = 0, tag_mask = 0;
    size_t pos_limit = 0;
  };
  // The slot holding `pos`, filed under `hash`. Inline: rebuilding looks up a slot for
  // most rows it visits.
  [[gnu::always_inline]] std::optional<size_t> slot_of(uint64_t hash, uint32_t pos) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = l_.home(hash); slots_[i] != kEmpty; i = (i + 1) & l_.mask)
      if (l_.pos_of(slots_[i]) == pos) return i;
    return std::nullopt;
  }
  // Makes slots_ the layout's number of empty slots, from the spare when it is of that
  // size; a spare smaller than that goes, as the index has outgrown it.
  void take_empty_slots();
  [[noreturn]] static void fatal_no_room();
  [[noreturn]] static void fatal_beyond_room();
  // find over `slots` (null when there are none) laid out as `l`. The index reads its own
  // layout in place: copying it out pays only over a run of lookups.
  template <class Same>
  static std::optional<uint32_t> probe(const uint32_t* slots, const Layout& l, uint64_t hash, Same&& same) {
    if (!slots) return std::nullopt;
    const uint32_t w = l.tag_word(hash);
    for (size_t i = l.home(hash); slots[i] != kEmpty; i = (i + 1) & l.mask)
      if (((slots[i] ^ w) & l.tag_mask) == 0 && same(l.pos_of(slots[i]))) return l.pos_of(slots[i]);
    return std::nullopt;
  }

  LargeVector<uint32_t> slots_;
  // The slots a reset to fewer let go, when they have pages of their own: a compaction
  // shrinks the index and the table's growth lays it out again at its old size, which
  // then fills resident pages rather than fresh ones the kernel faults in and clears.
  LargeVector<uint32_t> spare_;
  size_t size_ = 0;
  Layout l_;

 public:
  // The index as lookups read it, valid while no entry is filed, moved or erased: its
  // slots and layout copied out, so a run of lookups whose caller stores between them
  // keeps the layout in registers instead of reading it from the index again each time.
  class Reader {
   public:
    // The position of the first entry filed under `hash` whose row `same(pos)` accepts.
    template <class Same>
    std::optional<uint32_t> find(uint64_t hash, Same&& same) const {
      return probe(slots_, l_, hash, std::forward<Same>(same));
    }
    void prefetch(uint64_t hash) const {
      if (slots_) __builtin_prefetch(&slots_[l_.home(hash)]);
    }

   private:
    friend class RowIndex;
    Reader(const uint32_t* slots, const Layout& l) : slots_(slots), l_(l) {}
    const uint32_t* slots_;  // null while the index has no slots
    Layout l_;
  };
};

inline RowIndex::Reader RowIndex::reader() const { return Reader(slots_.empty() ? nullptr : slots_.data(), l_); }
template <class Same>
std::optional<uint32_t> RowIndex::find(uint64_t hash, Same&& same) const {
  return probe(slots_.empty() ? nullptr : slots_.data(), l_, hash, std::forward<Same>(same));
}
inline void RowIndex::prefetch(uint64_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[l_.home(hash)]);
}

}  // namespace velmora
