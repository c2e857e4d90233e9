#pragma once
// Work-stealing maps for the parallel simplifiers, and the permission they give
// to rules on their threads to spread the work of one very wide node as well.
// Sequential runs never grant it: there a rule must intern its nodes in one
// fixed order, because node ids decide canonical order. The parallel runs
// intern in no fixed order anyway.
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

// While in scope, rules on this thread may spread one node's work (fan_out_map).
class FanOutScope {
 public:
  FanOutScope();
  ~FanOutScope();
  FanOutScope(const FanOutScope&) = delete;
  FanOutScope& operator=(const FanOutScope&) = delete;

 private:
  bool previous_;
};

bool rules_may_fan_out();

// Operands below this count are not worth a parallel map inside a rule.
inline constexpr size_t kFanOutMinOperands = 4096;

// body(i) for i < n: in parallel when this thread may fan out and n is large,
// else in order. The body must not depend on the order of the calls.
template <class Body>
void fan_out_map(size_t n, const Body& body) {
  if (n >= kFanOutMinOperands && rules_may_fan_out()) {
    parallel_map(n, body);
    return;
  }
  for (size_t i = 0; i < n; ++i) body(i);
}

}  // namespace quorvane
