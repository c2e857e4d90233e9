#pragma once
// A growable array of trivially copyable values on the large buffers' allocator. Once its
// storage has pages of its own, growing remaps them to the larger size instead of copying
// the values into a fresh buffer: the values written stay where they are in memory, and
// none of their pages is faulted in and cleared again. Union-find parents and the lists of
// ids that stopped being roots grow this way, to millions of ids.
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "velmora/util/large_alloc.hpp"

namespace velmora {

template <class T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowArray() = default;
  GrowArray(const GrowArray& other) {
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
  }
  GrowArray(GrowArray&& other) noexcept { swap(other); }
  GrowArray& operator=(GrowArray other) noexcept {
    swap(other);
    return *this;
  }
  ~GrowArray() { large_free(data_, capacity_ * sizeof(T)); }
  void swap(GrowArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void clear() { size_ = 0; }
  void push_back(T value) {
    if (size_ == capacity_) [[unlikely]] grow();
    data_[size_++] = value;
  }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    data_ = static_cast<T*>(large_grow(data_, capacity_ * sizeof(T), size_ * sizeof(T), n * sizeof(T)));
    capacity_ = n;
  }

 private:
  [[gnu::noinline]] void grow() { reserve(capacity_ == 0 ? 16 : 2 * capacity_); }

  T* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace velmora
