#pragma once
// The work-stealing map of the parallel simplifiers.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <cstddef>

namespace quorvane {

// oneTBB hands the chunks to its threads inside its own library, where
// ThreadSanitizer sees no ordering; a release before the map, an acquire at the
// start of every chunk and the reverse at its end state that ordering in
// instrumented code, so threads a chunk starts (stack segments) inherit it too.
// It costs one atomic per chunk.
template <class Body>
void parallel_map(size_t n, const Body& body) {
  std::atomic<size_t> handoff;
  handoff.store(0, std::memory_order_release);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& r) {
    (void)handoff.load(std::memory_order_acquire);
    for (size_t i = r.begin(); i != r.end(); ++i) body(i);
    handoff.fetch_add(1, std::memory_order_acq_rel);
  });
  (void)handoff.load(std::memory_order_acquire);
}

}  // namespace quorvane
