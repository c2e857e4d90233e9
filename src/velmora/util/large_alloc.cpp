/*
 * Chooses between the general heap and anonymous mappings by size alone, keeping no record per
 * buffer. Freeing and growing repeat that test on the caller's byte count, so it must be the
 * buffer's current size.
 */
#include "velmora/util/large_alloc.hpp"

#include <sys/mman.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace velmora {

void* large_allocate(size_t bytes) {
  if (bytes < kLargeBytes) return ::operator new(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void large_free(void* p, size_t bytes) {
  if (!p) return;
  if (bytes < kLargeBytes) {
    ::operator delete(p);
    return;
  }
  munmap(p, bytes);
}

void* large_grow(void* p, size_t bytes, size_t used, size_t new_bytes) {
  if (p && bytes >= kLargeBytes) {
    void* q = mremap(p, bytes, new_bytes, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
  }
  // A null or heap buffer lands here. The old one is freed last, so a failed allocation leaves it
  // intact.
  void* q = large_allocate(new_bytes);
  if (used != 0) std::memcpy(q, p, used);
  large_free(p, bytes);
  return q;
}

bool large_prefault(void* p, size_t bytes) {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // Rounds inwards to whole pages: with 4096-byte pages, 10000 bytes at 5000 give 8192 to 12288.
  const uintptr_t begin = (uintptr_t(p) + page - 1) & ~(page - 1), end = (uintptr_t(p) + bytes) & ~(page - 1);
  // A kernel without the advice (before Linux 5.14) refuses it and leaves the pages to
  // fault in as they are written.
  return begin >= end || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

}  // namespace velmora
