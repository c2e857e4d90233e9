#pragma once
// The matches of one rule in one search, held until they are applied: only the columns
// the rule's actions read, in 32-bit words while every value fits (e-class ids do), in
// fixed chunks of kChunk matches so that growing never copies what is already stored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "velmora/util/common.hpp"

namespace velmora {

class MatchBuffer {
 public:
  MatchBuffer() = default;
  explicit MatchBuffer(std::vector<uint32_t> columns) : columns_(std::move(columns)) {}
  // The write cursor points into the chunks, so a moved-from buffer is left empty.
  MatchBuffer(MatchBuffer&& other) noexcept { *this = std::move(other); }
  MatchBuffer& operator=(MatchBuffer&& other) noexcept {
    columns_ = std::move(other.columns_);
    narrow_chunks_ = std::move(other.narrow_chunks_);
    wide_chunks_ = std::move(other.wide_chunks_);
    wide_ = std::exchange(other.wide_, false);
    count_ = std::exchange(other.count_, 0);
    next_ = std::exchange(other.next_, nullptr);
    chunk_end_ = std::exchange(other.chunk_end_, nullptr);
    return *this;
  }

  // A search pushes every match it finds: the common case (32-bit words, room left in the
  // last chunk) stays small enough to inline into the join's loops.
  void push(std::span<const Value> tuple) {
    if (next_ != chunk_end_ && store_narrow(tuple)) return;
    push_slow(tuple);
  }
  // Pushes one match per pair: the tuple with slot `first` holding the pair's first value
  // and slot `second` its second (the slots differ), as push(tuple) would for each.
  // `pair_bits` is every value of the pairs or-ed together: when it and the other kept
  // slots fit 32 bits, their words are laid out once for all the pairs and no match is
  // checked. The tuple's two slots are left as they were, unless a match took the general
  // path.
  void push_pairs(std::span<Value> tuple, size_t first, size_t second,
                  std::span<const std::pair<Value, Value>> pairs, uint64_t pair_bits) {
    const size_t width = columns_.size();
    // The match's words as one vector: the other kept slots' words laid out once, and each
    // pair's two values placed by masks of their columns (none when the actions do not
    // read a slot).
    Words fixed_words = {}, first_mask = {}, second_mask = {};
    uint64_t fixed = pair_bits;
    for (size_t k = 0; k < width && k < kPairWidth; ++k) {
      const size_t slot = columns_[k];
      if (slot == first) {
        first_mask[k] = ~0u;
      } else if (slot == second) {
        second_mask[k] = ~0u;
      } else {
        fixed |= tuple[slot].bits;
        fixed_words[k] = uint32_t(tuple[slot].bits);
      }
    }
    size_t i = 0;
    if (width != 0 && width <= kPairWidth && (fixed >> 32) == 0)
      while (!wide_ && i < pairs.size()) {
        // The matches whose vector, stored in one step (past the match's own words when it
        // keeps fewer than four: the next match overwrites them), fits in the chunk; the
        // cursor is held locally meanwhile, as the compiler cannot tell the words stored
        // from the buffer's fields.
        const ptrdiff_t room = chunk_end_ - next_;
        const size_t fit = room < ptrdiff_t(kPairWidth) ? 0 : size_t(room - ptrdiff_t(kPairWidth)) / width + 1;
        const size_t j = std::min(pairs.size(), i + fit);
        uint32_t* next = next_;
        for (const auto& [a, b] : pairs.subspan(i, j - i)) {
          const Words w = fixed_words | (first_mask & uint32_t(a.bits)) | (second_mask & uint32_t(b.bits));
          std::memcpy(next, &w, sizeof(w));
          next += width;
        }
        count_ += j - i;
        next_ = next;
        if (j == pairs.size()) return;
        // The end of a chunk: the general path starts the next.
        tuple[first] = pairs[j].first;
        tuple[second] = pairs[j].second;
        push(tuple);
        i = j + 1;
      }
    for (; i < pairs.size(); ++i) {
      tuple[first] = pairs[i].first;
      tuple[second] = pairs[i].second;
      push(tuple);
    }
  }
  size_t size() const { return count_; }
  uint64_t bytes() const { return uint64_t(count_) * columns_.size() * (wide_ ? 8 : 4); }

  // Writes the columns kept of matches [begin, begin + count) to out, in the order of the
  // columns given: match i's k-th column at out[(i - begin) * stride + k].
  void unpack(size_t begin, size_t count, Value* out, size_t stride) const {
    if (wide_) unpack_words(wide_chunks_, begin, count, out, stride);
    else unpack_words(narrow_chunks_, begin, count, out, stride);
  }

  // Calls f(i) for every match in order, with the slots the actions read written into
  // `tuple` (the others keep what they hold); stops when f returns false.
  template <class F>
  void for_each(std::span<Value> tuple, F&& f) const {
    const size_t width = columns_.size();
    const uint32_t* columns = columns_.data();
    Value* out = tuple.data();
    for (size_t i = 0; i < count_; ++i) {
      const size_t chunk = i / kChunk, at = (i % kChunk) * width;
      if (wide_) {
        const uint64_t* m = wide_chunks_[chunk].get() + at;
        for (size_t k = 0; k < width; ++k) out[columns[k]] = Value{m[k]};
      } else {
        const uint32_t* m = narrow_chunks_[chunk].get() + at;
        for (size_t k = 0; k < width; ++k) out[columns[k]] = Value{m[k]};
      }
      if (!f(i)) return;
    }
  }

 private:
  static constexpr size_t kChunk = size_t(1) << 14;
  // The widest match push_pairs lays out itself, as one vector of words.
  static constexpr size_t kPairWidth = 4;
  using Words = uint32_t __attribute__((vector_size(kPairWidth * sizeof(uint32_t))));

  template <class Word>
  void unpack_words(const std::vector<std::unique_ptr<Word[]>>& chunks, size_t begin, size_t count, Value* out,
                    size_t stride) const {
    // Rules read a few slots: loops of fixed width for them, chosen once per call rather
    // than per match, and a loop the compiler vectorises only for widths it rarely meets.
    switch (columns_.size()) {
      case 0: return;
      case 1: return unpack_fixed<1>(chunks, begin, count, out, stride);
      case 2: return unpack_fixed<2>(chunks, begin, count, out, stride);
      case 3: return unpack_fixed<3>(chunks, begin, count, out, stride);
      case 4: return unpack_fixed<4>(chunks, begin, count, out, stride);
      default: return unpack_fixed<0>(chunks, begin, count, out, stride);
    }
  }
  // Width W, or the buffer's own when W is 0. The matches are walked a chunk at a time, so
  // the chunk's place is worked out once per chunk rather than per match.
  template <size_t W, class Word>
  void unpack_fixed(const std::vector<std::unique_ptr<Word[]>>& chunks, size_t begin, size_t count, Value* out,
                    size_t stride) const {
    const size_t width = W != 0 ? W : columns_.size();
    while (count != 0) {
      const size_t at = begin % kChunk, n = std::min(count, kChunk - at);
      const Word* m = chunks[begin / kChunk].get() + at * width;
      for (size_t i = 0; i < n; ++i, m += width, out += stride)
        for (size_t k = 0; k < width; ++k) out[k] = Value{m[k]};
      begin += n;
      count -= n;
    }
  }

  // Writes the match's kept words at next_ as 32-bit words; keeps them (true) when every
  // one fits, else leaves next_ where it was for the 64-bit path.
  bool store_narrow(std::span<const Value> tuple) {
    const size_t width = columns_.size();
    const uint32_t* columns = columns_.data();
    uint64_t all = 0;
    // Rules keep a few slots: copies of fixed length for them.
    switch (width) {
      case 4: all |= tuple[columns[3]].bits; next_[3] = uint32_t(tuple[columns[3]].bits); [[fallthrough]];
      case 3: all |= tuple[columns[2]].bits; next_[2] = uint32_t(tuple[columns[2]].bits); [[fallthrough]];
      case 2: all |= tuple[columns[1]].bits; next_[1] = uint32_t(tuple[columns[1]].bits); [[fallthrough]];
      case 1: all |= tuple[columns[0]].bits; next_[0] = uint32_t(tuple[columns[0]].bits); [[fallthrough]];
      case 0: break;
      default:
        for (size_t k = 0; k < width; ++k) {
          const uint64_t bits = tuple[columns[k]].bits;
          all |= bits;
          next_[k] = uint32_t(bits);
        }
    }
    if (all > UINT32_MAX) return false;
    next_ += width;
    ++count_;
    return true;
  }

  // A match that starts a chunk, needs 64-bit words, or has no slot to keep.
  [[gnu::noinline]] void push_slow(std::span<const Value> tuple) {
    const size_t width = columns_.size(), at = count_ % kChunk;
    if (!wide_) {
      if (at == 0) {
        narrow_chunks_.push_back(std::make_unique_for_overwrite<uint32_t[]>(kChunk * width));
        next_ = narrow_chunks_.back().get();
        chunk_end_ = next_ + kChunk * width;
      }
      if (store_narrow(tuple)) return;
      widen();
    }
    if (at == 0 && wide_chunks_.size() * kChunk == count_) wide_chunks_.push_back(std::make_unique_for_overwrite<uint64_t[]>(kChunk * width));
    uint64_t* out = wide_chunks_.back().get() + at * width;
    for (size_t k = 0; k < width; ++k) out[k] = tuple[columns_[k]].bits;
    ++count_;
  }

  // Moves every stored match, and the one being pushed (match count_), to 64-bit words.
  void widen() {
    const size_t width = columns_.size();
    for (size_t c = 0; c < narrow_chunks_.size(); ++c) {
      auto& chunk = wide_chunks_.emplace_back(std::make_unique_for_overwrite<uint64_t[]>(kChunk * width));
      const size_t n = std::min(kChunk, count_ + 1 - c * kChunk) * width;
      std::copy(narrow_chunks_[c].get(), narrow_chunks_[c].get() + n, chunk.get());
    }
    narrow_chunks_.clear();
    next_ = chunk_end_ = nullptr;
    wide_ = true;
  }

  std::vector<uint32_t> columns_;
  std::vector<std::unique_ptr<uint32_t[]>> narrow_chunks_;
  std::vector<std::unique_ptr<uint64_t[]>> wide_chunks_;
  bool wide_ = false;
  size_t count_ = 0;
  // Where the next narrow match goes, and the end of its chunk (both null once wide).
  uint32_t* next_ = nullptr;
  uint32_t* chunk_end_ = nullptr;
};

}  // namespace velmora
