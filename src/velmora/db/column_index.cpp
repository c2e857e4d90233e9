/*
 * Adds new values to an open-addressing table with linear probing, doubling and refilling it as it
 * fills.
 */
#include "velmora/db/column_index.hpp"

#include <bit>

namespace velmora {

uint32_t ColumnIndex::add(Value v) {
  if (keys_.size() >= kEmpty - 1) fatal("too many values in a column index");
  // Keeps half the slots free so that probes end at an empty one: 16 slots take 8 values, and the
  // ninth grows to 32.
  if ((keys_.size() + 1) * 2 > slots_.size()) grow();
  size_t i = home(v);
  while (slots_[i] != kEmpty) i = (i + 1) & mask_;
  const uint32_t k = uint32_t(keys_.size());
  slots_[i] = k;
  keys_.push_back(v);
  added_.emplace_back();
  return k;
}

void ColumnIndex::grow() {
  const size_t n = slots_.empty() ? 16 : 2 * slots_.size();
  slots_.assign(n, kEmpty);
  mask_ = n - 1;
  // Leaves home the top bits: 16 slots give a shift of 60, so slots 0 to 15.
  shift_ = 64 - unsigned(std::countr_zero(n));
  for (uint32_t k = 0; k < keys_.size(); ++k) {
    size_t i = home(keys_[k]);
    while (slots_[i] != kEmpty) i = (i + 1) & mask_;
    slots_[i] = k;
  }
}

uint64_t ColumnIndex::bytes() const {
  return keys_.capacity() * sizeof(Value) + slots_.capacity() * sizeof(uint32_t) +
         (start_.capacity() + counted_.capacity()) * sizeof(uint32_t) + added_.capacity() * sizeof(added_[0]);
}

}  // namespace velmora
