#pragma once
// The rows of one table, packed: a header word (timestamp, subsumed and stale bits), then
// the inputs and the output. A table whose columns all hold e-class ids (32-bit, as the
// union-find makes them) or the unit value stores 32-bit words, so a row of two inputs
// takes 16 bytes; other tables store 64-bit words after a two-word header. Rows lie in
// segments that double in size: growing never moves a row, so a table at its largest
// holds its rows plus unused room, never two copies of them as a reallocating array
// does. Row p lies in segment k = bit_width(p / kFirst + 1) - 1, found through a base
// per segment offset so that a row's address is one multiply and one add from it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "velmora/util/common.hpp"
#include "velmora/util/large_alloc.hpp"

namespace velmora {

// The end of the timestamp range that takes every row.
constexpr uint32_t kAllTs = 0xFFFFFFFFu;
// Timestamps stay below 2^29: the subsumed and stale flags, and the mark of a rebuild's
// visit, share their word.
constexpr uint32_t kMaxTs = 0x1FFFFFFFu;

// One row as stored; valid until the table compacts or truncates its rows.
class RowView {
 public:
  RowView(const uint32_t* w, uint32_t arity, bool wide) : w_(w), arity_(arity), wide_(wide) {}

  size_t arity() const { return arity_; }
  // Column c: input c, or the output for c = arity.
  Value column(size_t c) const {
    if (!wide_) return Value{w_[1 + c]};
    uint64_t bits;
    std::memcpy(&bits, w_ + 2 + 2 * c, sizeof bits);
    return Value{bits};
  }
  Value input(size_t i) const { return column(i); }
  Value output() const { return column(arity_); }
  uint32_t ts() const { return w_[0] & kMaxTs; }
  bool subsumed() const { return (w_[0] & kSubsumedBit) != 0; }
  bool live() const { return (w_[0] & kStaleBit) == 0; }
  // Made stale by the current visit of every row while it awaited indexing.
  bool visit_marked() const { return (w_[0] & kVisitBit) != 0; }
  bool has_inputs(std::span<const Value> t) const {
    if (t.size() != arity_) return false;
    if (!wide_) {
      for (size_t i = 0; i < arity_; ++i)
        if (w_[1 + i] != t[i].bits) return false;
      return true;
    }
    for (size_t i = 0; i < arity_; ++i)
      if (column(i) != t[i]) return false;
    return true;
  }
  void inputs_into(std::vector<Value>& out) const {
    out.resize(arity_);
    for (size_t i = 0; i < arity_; ++i) out[i] = column(i);
  }
  // The first byte of the row: where it lies.
  const void* front() const { return w_; }

  static constexpr uint32_t kVisitBit = 1u << 29, kSubsumedBit = 1u << 30, kStaleBit = 1u << 31;

 private:
  const uint32_t* w_;
  uint32_t arity_;
  bool wide_;
};

class RowStore {
 public:
  explicit RowStore(size_t arity = 0, bool narrow = false)
      : arity_(uint32_t(arity)), wide_(!narrow), stride_(narrow ? arity + 2 : 2 + 2 * (arity + 1)) {}
  RowStore(const RowStore& other) : arity_(other.arity_), wide_(other.wide_), stride_(other.stride_) {
    for (size_t p = 0; p < other.size_; ++p) {
      grow_if_full();
      std::memcpy(slot(size_), other.slot(p), stride_ * sizeof(uint32_t));
      ++size_;
    }
  }
  RowStore(RowStore&& other) noexcept { swap(other); }
  RowStore& operator=(RowStore other) noexcept {
    swap(other);
    return *this;
  }
  ~RowStore() {
    for (size_t k = 0; k < segments_.size(); ++k) large_free(segments_[k], segment_bytes(k));
  }
  void swap(RowStore& other) noexcept {
    segments_.swap(other.segments_);
    bases_.swap(other.bases_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(arity_, other.arity_);
    std::swap(wide_, other.wide_);
    std::swap(stride_, other.stride_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t bytes() const { return capacity_ * stride_ * sizeof(uint32_t); }
  bool narrow() const { return !wide_; }
  RowView operator[](size_t p) const { return RowView(slot(p), arity_, wide_); }
  // The rows of a table of narrow rows of two inputs as lookups read them, valid while
  // no row is added: the segments' bases copied out and the rows' shape known, so a run
  // of lookups finds a row's words without reading the store's fields again.
  class PairRows {
   public:
    size_t size() const { return size_; }
    RowView pair_row(size_t p) const { return RowView(row_at(bases_, p, kPairBytes), 2, false); }

   private:
    friend class RowStore;
    PairRows(const uintptr_t* bases, size_t size) : bases_(bases), size_(size) {}
    static constexpr size_t kPairBytes = 4 * sizeof(uint32_t);
    const uintptr_t* bases_;
    size_t size_;
  };
  // Only for a store of narrow rows of two inputs.
  PairRows pair_rows() const { return PairRows(bases_.data(), size_); }
  // Row p of a table of narrow rows of two inputs, its shape known where it is read.
  RowView pair_row(size_t p) const { return RowView(slot(p), 2, false); }

  void push(std::span<const Value> inputs, Value output, uint32_t ts, bool subsumed) {
    if (inputs.size() != arity_) fatal("row of the wrong arity for its table");
    grow_if_full();
    uint32_t* w = slot(size_);
    w[0] = (ts & kMaxTs) | (subsumed ? RowView::kSubsumedBit : 0);
    if (wide_) {
      w[1] = 0;
      for (size_t i = 0; i < arity_; ++i) std::memcpy(w + 2 + 2 * i, &inputs[i].bits, sizeof(uint64_t));
      std::memcpy(w + 2 + 2 * arity_, &output.bits, sizeof(uint64_t));
    } else if (arity_ == 2) {
      // Most rows are e-nodes of two children: no loop for them.
      if ((inputs[0].bits | inputs[1].bits | output.bits) >> 32) fatal_wide_value();
      w[1] = uint32_t(inputs[0].bits);
      w[2] = uint32_t(inputs[1].bits);
      w[3] = uint32_t(output.bits);
    } else {
      uint64_t all = output.bits;
      for (size_t i = 0; i < arity_; ++i) {
        all |= inputs[i].bits;
        w[1 + i] = uint32_t(inputs[i].bits);
      }
      if (all >> 32) fatal_wide_value();
      w[1 + arity_] = uint32_t(output.bits);
    }
    ++size_;
  }
  void mark_stale(size_t p) { slot(p)[0] |= RowView::kStaleBit; }
  void mark_subsumed(size_t p) { slot(p)[0] |= RowView::kSubsumedBit; }
  void mark_visited(size_t p) { slot(p)[0] |= RowView::kVisitBit; }
  void unmark_visited(size_t p) { slot(p)[0] &= ~RowView::kVisitBit; }
  // Moves the live rows down in place, keeping their order, and frees the segments past
  // them; calls moved(p, row) for each row at its new position p as it lands there, so
  // the caller files it while its words are at hand. Both ends walk the segments, so no
  // row's place is worked out from its position.
  template <class F>
  void keep_live(F&& moved) {
    size_t kept = 0;
    uint32_t* to = nullptr;
    size_t room = 0;  // rows left in the segment `to` points into
    const size_t bytes = stride_ * sizeof(uint32_t);
    for (size_t k = 0, start = 0; start < size_; start += kFirst << k, ++k) {
      uint32_t* from = segments_[k];
      for (size_t end = std::min(size_, start + (kFirst << k)), p = start; p < end; ++p, from += stride_) {
        if ((from[0] & RowView::kStaleBit) != 0) continue;
        if (room == 0) {
          to = slot(kept);
          const size_t k_to = std::bit_width(kept / kFirst + 1) - 1;
          room = kFirst * ((size_t(2) << k_to) - 1) - kept;
        }
        // Most tables hold rows of two e-class ids: a copy of known size.
        if (to != from) {
          if (bytes == 16) std::memcpy(to, from, 16);
          else std::memcpy(to, from, bytes);
        }
        moved(kept, RowView(to, arity_, wide_));
        to += stride_;
        --room;
        ++kept;
      }
    }
    truncate(kept);
  }

  // Calls f(p, row) for the rows p in [from, to), a segment at a time.
  template <class F>
  void for_each(size_t from, size_t to, F&& f) const {
    while (from < to) {
      const size_t k = std::bit_width(from / kFirst + 1) - 1;
      const size_t start = kFirst * ((size_t(1) << k) - 1);
      const size_t end = std::min(to, start + (kFirst << k));
      const uint32_t* segment = segments_[k];
      for (; from < end; ++from) f(from, RowView(segment + (from - start) * stride_, arity_, wide_));
    }
  }

  // Keeps the first n rows and frees the segments past them.
  void truncate(size_t n) {
    size_ = std::min(n, size_);
    for (size_t last; !segments_.empty() && capacity_ - (last = kFirst << (segments_.size() - 1)) >= size_;) {
      large_free(segments_.back(), segment_bytes(segments_.size() - 1));
      segments_.pop_back();
      bases_.pop_back();
      capacity_ -= last;
    }
  }

  class Iter {
   public:
    Iter(const RowStore* s, size_t p) : s_(s), p_(p) {}
    RowView operator*() const { return (*s_)[p_]; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    bool operator==(const Iter& o) const { return p_ == o.p_; }

   private:
    const RowStore* s_;
    size_t p_;
  };
  Iter begin() const { return {this, 0}; }
  Iter end() const { return {this, size_}; }

 private:
  static constexpr size_t kFirstBits = 4, kFirst = size_t(1) << kFirstBits;
  // Row p lies in segment k where p + kFirst lies in [kFirst << k, kFirst << (k + 1)); the
  // segment's base, less the bytes of (kFirst << k) rows, is where p + kFirst rows in
  // would start, so finding a row takes one multiply and one add.
  uint32_t* slot(size_t p) const { return row_at(bases_.data(), p, stride_ * sizeof(uint32_t)); }
  // Row p of rows of `row_bytes` bytes in segments of the given bases.
  static uint32_t* row_at(const uintptr_t* bases, size_t p, size_t row_bytes) {
    const size_t q = p + kFirst;
    return reinterpret_cast<uint32_t*>(bases[std::bit_width(q) - 1 - kFirstBits] + q * row_bytes);
  }
  [[noreturn]] static void fatal_wide_value() { fatal("a value past 32 bits in a table of e-class ids"); }
  size_t segment_bytes(size_t k) const { return (kFirst << k) * stride_ * sizeof(uint32_t); }
  void grow_if_full() {
    if (size_ < capacity_) return;
    const size_t n = kFirst << segments_.size();
    // Pages of a segment are touched only as rows fill them.
    const size_t k = segments_.size();
    segments_.push_back(static_cast<uint32_t*>(large_allocate(segment_bytes(k))));
    bases_.push_back(reinterpret_cast<uintptr_t>(segments_.back()) - (kFirst << k) * stride_ * sizeof(uint32_t));
    capacity_ += n;
  }

  uint32_t arity_ = 0;
  bool wide_ = true;
  size_t stride_ = 4;  // words per row
  std::vector<uint32_t*> segments_;  // segment k: room for kFirst << k rows
  std::vector<uintptr_t> bases_;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace velmora
