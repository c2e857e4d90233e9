#pragma once
// An allocator for the engine's large buffers (row segments, the row index, union-find
// parents, join arenas): a buffer of 1 MiB or more gets pages of its own from the system,
// which go back whole when it is freed. Through the general heap, a saturation that
// grows and frees such buffers again and again leaves holes that later buffers do not
// fit, and the process keeps a third more memory than it uses.
#include <cstddef>
#include <vector>

namespace velmora {

// Buffers of this many bytes or more get pages of their own. Those pages come zeroed, and
// so does the room large_grow adds to such a buffer: the kernel's fresh pages.
constexpr size_t kLargeBytes = size_t(1) << 20;

void* large_allocate(size_t bytes);
void large_free(void* p, size_t bytes);
// Buffer p of `bytes` bytes made `new_bytes` long (more), keeping its first `used` bytes:
// one of pages of its own is remapped in place or moved by the kernel, not copied.
void* large_grow(void* p, size_t bytes, size_t used, size_t new_bytes);
// Brings in the pages of [p, p + bytes), part of a buffer of pages of its own, at once and
// writable: one call rather than a fault per page (two where a page is read first), for
// room about to be written throughout. Pages already in are left as they are. False when
// the kernel does not offer it (the pages then fault in as before).
bool large_prefault(void* p, size_t bytes);

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(large_allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { large_free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace velmora
