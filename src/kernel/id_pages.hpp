#pragma once
// A value per shared node id for the memos that engines ask at every node they
// visit. Shared ids are dense from 0, so an array indexed by id is the fastest
// memo, but one sized by the largest id costs time and memory in proportion to
// the whole pool: a small expression built after 10⁶ other nodes has ids near
// 10⁶. Here the array is cut into pages allocated when first written, so a
// call pays for the pages its own nodes fall in (and a directory of one
// pointer per page of the pool).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane {

template <class T>
class IdPages {
 public:
  static constexpr uint32_t kPageBits = 10;
  static constexpr uint32_t kPageSize = uint32_t(1) << kPageBits;

  // The value at index i, or nullptr when its page was never written.
  const T* find(uint32_t i) const {
    const uint32_t p = i >> kPageBits;
    if (p >= pages_.size() || !pages_[p]) return nullptr;
    return &pages_[p][i & (kPageSize - 1)];
  }
  // The value at index i, its page made (value-initialised) when absent.
  T& at(uint32_t i) {
    const uint32_t p = i >> kPageBits;
    if (p < pages_.size() && pages_[p]) return pages_[p][i & (kPageSize - 1)];
    return make_page(p)[i & (kPageSize - 1)];
  }
  // Every written value back to T{}, the pages kept.
  void reset() {
    for (auto& page : pages_)
      if (page) std::fill(page.get(), page.get() + kPageSize, T{});
  }

 private:
  [[gnu::noinline]] T* make_page(uint32_t p) {
    if (p >= pages_.size()) pages_.resize(size_t(p) + 1);
    pages_[p] = std::make_unique<T[]>(kPageSize);
    return pages_[p].get();
  }
  std::vector<std::unique_ptr<T[]>> pages_;
};

}  // namespace quorvane
