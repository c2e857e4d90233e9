#include "velmora/db/row_index.hpp"

#include <algorithm>
#include <bit>

#include "velmora/util/common.hpp"

namespace velmora {

RowIndex::Layout RowIndex::Layout::make(size_t expected, size_t positions, unsigned known) {
  Layout l;
  const size_t slots = std::bit_ceil(expected * 2 + 1);
  l.mask = slots - 1;
  l.home_bits = unsigned(std::countr_zero(slots));
  if (l.home_bits > known) {
    l.valid = false;
    return l;
  }
  l.home_shift = l.home_bits ? 64 - l.home_bits : 63;
  l.tag_shift = l.home_bits <= 32 ? 32 - l.home_bits : 0;
  // Positions are 32-bit, below the all-ones word.
  const unsigned needed = unsigned(std::max<int>(1, std::bit_width(std::min<size_t>(positions, kEmpty))));
  const unsigned dist_bits = std::min(4u, 32 - needed);
  l.tag_bits = l.home_bits <= 32 ? std::min(32 - needed - dist_bits, known - l.home_bits) : 0;
  // Bits the tag cannot fill widen the positions.
  l.pos_bits = 32 - dist_bits - l.tag_bits;
  l.pos_mask = l.pos_bits == 32 ? 0xFFFFFFFFu : (1u << l.pos_bits) - 1;
  l.pos_limit = l.pos_mask;
  l.dist_max = (1u << dist_bits) - 1;
  l.tag_mask = l.tag_bits ? 0xFFFFFFFFu << (32 - l.tag_bits) : 0;
  return l;
}

void RowIndex::fatal_no_room() { fatal("row index added to without room"); }

void RowIndex::fatal_beyond_room() { fatal("row index position beyond its room"); }

void RowIndex::reset(size_t expected, size_t positions) {
  size_ = 0;
  l_ = Layout::make(expected, positions, 64);
  // Slots of the size needed are filled again where they are: their pages are resident,
  // where fresh ones would each be faulted in. More slots of pages of their own than
  // needed become the spare (room only: a copy of the index copies none of it); any other
  // slots go before the new ones are made, so only a spare is ever held beside them.
  const size_t n = l_.mask + 1;
  if (slots_.capacity() > n && slots_.capacity() * sizeof(uint32_t) >= kLargeBytes) {
    spare_.swap(slots_);
    spare_.clear();
  }
  if (slots_.capacity() != n) LargeVector<uint32_t>().swap(slots_);
  take_empty_slots();
}

void RowIndex::take_empty_slots() {
  const size_t n = l_.mask + 1;
  if (slots_.capacity() != n && spare_.capacity() == n) slots_.swap(spare_);
  if (spare_.capacity() < n) LargeVector<uint32_t>().swap(spare_);
  // Fresh pages of their own are brought in by one call before they are filled, rather
  // than faulted in one by one as the fill reaches them.
  if (slots_.capacity() != n && n * sizeof(uint32_t) >= kLargeBytes) {
    slots_.reserve(n);
    large_prefault(slots_.data(), n * sizeof(uint32_t));
  }
  slots_.assign(n, kEmpty);
}

}  // namespace velmora
