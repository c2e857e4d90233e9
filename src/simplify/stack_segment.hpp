#pragma once
// Deep rewrites continue on fresh threads with large stacks; the caller waits.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvane {

inline constexpr size_t kSegmentStackBytes = size_t(16) << 20;

// Per-thread guard of nested rewrite frames: when the stack in use or the open
// frames reach their budget, work moves to a new segment.
struct RecursionGuard {
  uintptr_t highest = 0;
  size_t stack_budget = size_t(512) << 10;
  size_t open_frames = 0;
  size_t frame_limit = 32;
  // Frames open on the threads that wait for this one (the segments below it).
  size_t frames_below = 0;
};

RecursionGuard& recursion_guard();
// The guard values at the start of a segment.
inline constexpr RecursionGuard kSegmentGuard{0, size_t(12) << 20, 1, 768, 0};

// A guarded frame, open while it lives when another may run inline on this
// thread (it tells which); otherwise the caller continues on a new segment.
// It keeps the thread's guard it counted in, so closing it looks up no
// thread-local state again: a rewrite opens one at every node.
class GuardedFrame {
 public:
  GuardedFrame() : GuardedFrame(recursion_guard()) {}
  // Counted in `guard`, which must be this thread's: an engine that keeps it
  // looks it up once per thread rather than once per node.
  explicit GuardedFrame(RecursionGuard& guard);
  ~GuardedFrame() {
    if (guard_ && guard_->open_frames > 0) --guard_->open_frames;
  }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;
  explicit operator bool() const { return guard_ != nullptr; }

 private:
  RecursionGuard* guard_ = nullptr;
};

// Runs `work` on a new thread with a 16 MiB stack and waits for it, in the
// caller's private scope (kernel/private_nodes.hpp). An
// exception thrown by `work` is rethrown here, unchanged. A thread that cannot
// be started (no memory or threads left for another stack) ends the walk with
// DepthLimitReached: the input is nested deeper than this process can follow.
void run_on_stack_segment(const std::function<void()>& work);

}  // namespace quorvane
