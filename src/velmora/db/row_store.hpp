#pragma once
// The rows of one table, in segments that double in size: growing never moves a row, so
// a table at its largest holds its rows plus unused room, never two copies of them as a
// reallocating array does. Row p lies in segment k = bit_width(p / kFirst + 1) - 1.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "velmora/util/common.hpp"

namespace velmora {

constexpr uint32_t kLive = 0xFFFFFFFFu;
// The end of the timestamp range that takes every row.
constexpr uint32_t kAllTs = 0xFFFFFFFFu;

// Timestamps stay below 2^31, so the subsumed flag shares their word and a row of up to
// three inputs takes 48 bytes.
constexpr uint32_t kMaxTs = 0x7FFFFFFFu;
struct Row {
  absl::InlinedVector<Value, 3> inputs;
  Value output;
  uint32_t stale_since = kLive;
  uint32_t ts : 31 = 0;
  uint32_t subsumed : 1 = 0;
  bool live() const { return stale_since == kLive; }
};
static_assert(sizeof(Row) == 48);

class RowStore {
 public:
  RowStore() = default;
  RowStore(const RowStore& other) {
    for (const Row& r : other) push_back(Row(r));
  }
  RowStore(RowStore&& other) noexcept { swap(other); }
  RowStore& operator=(RowStore other) noexcept {
    swap(other);
    return *this;
  }
  ~RowStore() {
    for (size_t p = 0; p < size_; ++p) (*this)[p].~Row();
    for (size_t k = 0; k < segments_.size(); ++k) std::allocator<Row>().deallocate(segments_[k], kFirst << k);
  }
  void swap(RowStore& other) noexcept {
    segments_.swap(other.segments_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t bytes() const { return capacity_ * sizeof(Row); }
  Row& operator[](size_t p) {
    const size_t k = std::bit_width(p / kFirst + 1) - 1;
    return segments_[k][p - kFirst * ((size_t(1) << k) - 1)];
  }
  const Row& operator[](size_t p) const { return const_cast<RowStore&>(*this)[p]; }
  void push_back(Row&& r) {
    if (size_ == capacity_) {
      const size_t n = kFirst << segments_.size();
      segments_.push_back(std::allocator<Row>().allocate(n));
      capacity_ += n;
    }
    new (&(*this)[size_]) Row(std::move(r));
    ++size_;
  }

  // Calls f(p, row) for the rows p in [from, to), a segment at a time.
  template <class F>
  void for_each(size_t from, size_t to, F&& f) {
    while (from < to) {
      const size_t k = std::bit_width(from / kFirst + 1) - 1;
      const size_t start = kFirst * ((size_t(1) << k) - 1);
      const size_t end = std::min(to, start + (kFirst << k));
      Row* segment = segments_[k];
      for (; from < end; ++from) f(from, segment[from - start]);
    }
  }
  template <class F>
  void for_each(size_t from, size_t to, F&& f) const {
    const_cast<RowStore&>(*this).for_each(from, to, [&](size_t p, const Row& r) { f(p, r); });
  }

  // Keeps the first n rows and frees the segments past them.
  void truncate(size_t n) {
    for (size_t p = n; p < size_; ++p) (*this)[p].~Row();
    size_ = std::min(n, size_);
    for (size_t last; !segments_.empty() && capacity_ - (last = kFirst << (segments_.size() - 1)) >= size_;) {
      std::allocator<Row>().deallocate(segments_.back(), last);
      segments_.pop_back();
      capacity_ -= last;
    }
  }

  template <class Store, class R>
  class Iter {
   public:
    Iter(Store* s, size_t p) : s_(s), p_(p) {}
    R& operator*() const { return (*s_)[p_]; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    bool operator==(const Iter& o) const { return p_ == o.p_; }

   private:
    Store* s_;
    size_t p_;
  };
  Iter<const RowStore, const Row> begin() const { return {this, 0}; }
  Iter<const RowStore, const Row> end() const { return {this, size_}; }
  Iter<RowStore, Row> begin() { return {this, 0}; }
  Iter<RowStore, Row> end() { return {this, size_}; }

 private:
  static constexpr size_t kFirst = 16;
  std::vector<Row*> segments_;  // segment k: room for kFirst << k rows
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace velmora
