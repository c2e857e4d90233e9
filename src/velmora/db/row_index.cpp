#include "velmora/db/row_index.hpp"

#include <algorithm>
#include <bit>

#include "velmora/util/common.hpp"

namespace velmora {

std::optional<size_t> RowIndex::slot_of(uint64_t hash, uint32_t pos) const {
  if (slots_.empty()) return std::nullopt;
  for (size_t i = home(hash); slots_[i] != kEmpty; i = (i + 1) & mask())
    if (pos_of(slots_[i]) == pos) return i;
  return std::nullopt;
}

void RowIndex::add(uint64_t hash, uint32_t pos) {
  if (!has_room(pos)) fatal("row index added to without room");
  const size_t h = home(hash);
  size_t i = h;
  while (slots_[i] != kEmpty) i = (i + 1) & mask();
  slots_[i] = entry(pos, (i - h) & mask(), tag(hash));
  ++size_;
}

void RowIndex::replace(uint64_t hash, uint32_t from, uint32_t to) {
  if (to >= pos_limit_) fatal("row index position beyond its room");
  if (auto found = slot_of(hash, from)) slots_[*found] = (slots_[*found] & ~pos_mask_) | to;
}

void RowIndex::reset(size_t expected, size_t positions) {
  size_ = 0;
  LargeVector<uint32_t>().swap(slots_);
  slots_.assign(std::bit_ceil(expected * 2 + 1), kEmpty);
  mask_ = slots_.size() - 1;
  // Positions are 32-bit, below the all-ones word.
  pos_bits_ = uint32_t(std::max<int>(1, std::bit_width(std::min<size_t>(positions, kEmpty))));
  dist_bits_ = std::min<uint32_t>(4, 32 - pos_bits_);
  tag_bits_ = 32 - pos_bits_ - dist_bits_;
  pos_mask_ = pos_bits_ == 32 ? 0xFFFFFFFFu : (1u << pos_bits_) - 1;
  dist_max_ = (1u << dist_bits_) - 1;
  pos_limit_ = pos_mask_;
}

}  // namespace velmora
