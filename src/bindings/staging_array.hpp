#pragma once
// The private float64 arrays of the buffer batch calls (copies of the inputs,
// the output before it is written back). A large one is mapped on its own and
// asked for transparent huge pages, as NumPy does with its arrays: a fresh
// 8 MB array then faults in 4 pages instead of 2048, which cost fast compiled
// functions more than their evaluation. Contents start undefined: every
// element is written before it is read.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace quorvane::py {

class StagingArray {
 public:
  explicit StagingArray(size_t n) : n_(n) {
    if (n * sizeof(double) < kHugePage) {
      small_.reset(new double[n]);
      data_ = small_.get();
      return;
    }
    // Room to align the start to a huge page.
    mapped_bytes_ = n * sizeof(double) + kHugePage;
    mapped_ = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped_ == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped_) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    data_ = reinterpret_cast<double*>(start);
    madvise(data_, n * sizeof(double), MADV_HUGEPAGE);  // a hint: refused, the pages stay small
  }
  ~StagingArray() {
    if (mapped_ != nullptr) munmap(mapped_, mapped_bytes_);
  }
  StagingArray(const StagingArray&) = delete;
  StagingArray& operator=(const StagingArray&) = delete;

  double* data() { return data_; }
  std::span<double> span() { return {data_, n_}; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  size_t n_;
  double* data_ = nullptr;
  std::unique_ptr<double[]> small_;
  void* mapped_ = nullptr;
  size_t mapped_bytes_ = 0;
};

}  // namespace quorvane::py
