#pragma once
// A value per shared node id for the memos that engines ask at every node they
// visit. Shared ids are dense from 0, so an array indexed by id is the fastest
// memo, but one sized by the largest id costs time and memory in proportion to
// the whole pool: a small expression built after 10⁶ other nodes has ids near
// 10⁶. Here the array is cut into pages allocated when first written, found
// through a directory of one pointer per page. The directory is as long as the
// largest id: it is borrowed from a stock the thread keeps and handed back with
// only the entries this memo made cleared, so it is zeroed once per thread
// rather than once per memo, and a call pays for the pages its own nodes fall
// in, however large the pool.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

template <class T>
class IdPages {
 public:
  static constexpr uint32_t kPageBits = 10;
  static constexpr uint32_t kPageSize = uint32_t(1) << kPageBits;

  IdPages() = default;
  IdPages(IdPages&& other) noexcept
      : pages_(std::exchange(other.pages_, {})), made_(std::exchange(other.made_, {})) {}
  IdPages& operator=(IdPages&&) = delete;
  ~IdPages() {
    if (pages_.capacity() == 0) return;
    for (uint32_t p : made_) pages_[p].reset();
    std::vector<Directory>& spare = stock();
    if (spare.size() < kStockSize) spare.push_back(std::move(pages_));
  }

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
    for (uint32_t p : made_)
      if (pages_[p]) std::fill(pages_[p].get(), pages_[p].get() + kPageSize, T{});
  }

 private:
  using Directory = std::vector<std::unique_ptr<T[]>>;
  // Directories not in use, every entry null. Memos nest (a simplification
  // inside a derivative inside an integral), so a few are kept; past that
  // many, a directory is freed rather than held for a depth seldom reached.
  static constexpr size_t kStockSize = 8;
  static std::vector<Directory>& stock() {
    thread_local std::vector<Directory> spare;
    return spare;
  }

  [[gnu::noinline]] T* make_page(uint32_t p) {
    if (pages_.capacity() == 0) {
      std::vector<Directory>& spare = stock();
      if (!spare.empty()) {
        pages_ = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (p >= pages_.size()) pages_.resize(size_t(p) + 1);
    made_.push_back(p);  // first: every page set is listed, so none is handed back set
    pages_[p] = std::make_unique<T[]>(kPageSize);
    return pages_[p].get();
  }

  Directory pages_;
  std::vector<uint32_t> made_;  // the pages this memo made, in the order made
};

}  // namespace quorvane
