#pragma once
// The matches of one rule in one search, held until they are applied: only the columns
// the rule's actions read, in 32-bit words while every value fits (e-class ids do), in
// fixed chunks so that growing never copies what is already stored.
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/util/common.hpp"

namespace velmora {

class MatchBuffer {
 public:
  MatchBuffer() = default;
  explicit MatchBuffer(std::vector<uint32_t> columns) : columns_(std::move(columns)) {
    for (uint32_t k = 0; k < columns_.size(); ++k) {
      if (columns_[k] >= column_of_slot_.size()) column_of_slot_.resize(columns_[k] + 1, 0);
      column_of_slot_[columns_[k]] = k;
    }
  }

  void push(std::span<const Value> tuple) {
    ++count_;
    for (uint32_t c : columns_) push_word(tuple[c].bits);
  }
  size_t size() const { return count_; }
  uint64_t bytes() const { return uint64_t(words_) * (wide_ ? 8 : 4); }
  // Slot `slot` (one the actions read) of match i.
  Value value(size_t i, uint32_t slot) const { return Value{word_at(i * columns_.size() + column_of_slot_[slot])}; }

  // Calls f(i, tuple) for every match in order, with the full-width tuple of `width`
  // slots (slots the actions never read hold 0); stops when f returns false.
  template <class F>
  void for_each(size_t width, F&& f) const {
    std::vector<Value> tuple(width);
    size_t word = 0;
    for (size_t i = 0; i < count_; ++i) {
      for (uint32_t c : columns_) tuple[c] = Value{word_at(word++)};
      if (!f(i, std::span<const Value>(tuple))) return;
    }
  }

 private:
  static constexpr size_t kChunk = size_t(1) << 16;

  void push_word(uint64_t w) {
    if (!wide_ && w > UINT32_MAX) widen();
    if (wide_) {
      if (words_ % kChunk == 0) wide_chunks_.emplace_back().reserve(kChunk);
      wide_chunks_.back().push_back(w);
    } else {
      if (words_ % kChunk == 0) narrow_chunks_.emplace_back().reserve(kChunk);
      narrow_chunks_.back().push_back(uint32_t(w));
    }
    ++words_;
  }
  void widen() {
    for (auto& chunk : narrow_chunks_) {
      auto& wide = wide_chunks_.emplace_back();
      wide.reserve(kChunk);
      wide.assign(chunk.begin(), chunk.end());
      std::vector<uint32_t>().swap(chunk);
    }
    narrow_chunks_.clear();
    wide_ = true;
  }
  uint64_t word_at(size_t k) const {
    return wide_ ? wide_chunks_[k / kChunk][k % kChunk] : narrow_chunks_[k / kChunk][k % kChunk];
  }

  std::vector<uint32_t> columns_;
  std::vector<uint32_t> column_of_slot_;
  std::vector<std::vector<uint32_t>> narrow_chunks_;
  std::vector<std::vector<uint64_t>> wide_chunks_;
  bool wide_ = false;
  size_t count_ = 0, words_ = 0;
};

}  // namespace velmora
