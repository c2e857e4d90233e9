#include "velmora/db/row_index.hpp"

#include <bit>

namespace velmora {

std::optional<size_t> RowIndex::slot_of(uint64_t hash, uint32_t pos) const {
  if (slots_.empty()) return std::nullopt;
  for (size_t i = tag(hash) & mask(); slots_[i].pos != kEmpty; i = (i + 1) & mask())
    if (slots_[i].pos == pos) return i;
  return std::nullopt;
}

void RowIndex::place(Slot s) {
  size_t i = s.tag & mask();
  while (slots_[i].pos != kEmpty) i = (i + 1) & mask();
  slots_[i] = s;
}

void RowIndex::grow() {
  LargeVector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  for (const Slot& s : old)
    if (s.pos != kEmpty) place(s);
}

void RowIndex::add(uint64_t hash, uint32_t pos) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  place(Slot{pos, tag(hash)});
  ++size_;
}

void RowIndex::erase(uint64_t hash, uint32_t pos) {
  auto found = slot_of(hash, pos);
  if (!found) return;
  // Backward-shift deletion: move up every later slot of the run whose home does not
  // lie cyclically in (hole, slot], so no probe sequence crosses an empty slot.
  size_t hole = *found;
  for (size_t j = (hole + 1) & mask(); slots_[j].pos != kEmpty; j = (j + 1) & mask()) {
    const size_t home = slots_[j].tag & mask();
    const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
  --size_;
}

void RowIndex::replace(uint64_t hash, uint32_t from, uint32_t to) {
  if (auto found = slot_of(hash, from)) slots_[*found].pos = to;
}

void RowIndex::reset(size_t expected) {
  size_ = 0;
  slots_.assign(expected == 0 ? 0 : std::bit_ceil(expected * 2 + 1), Slot{});
}

}  // namespace velmora
