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

// Whether another guarded frame may run inline on this thread; when it may,
// the frame is counted as open and the caller must call `leave_guarded_frame`.
bool enter_guarded_frame();
void leave_guarded_frame();

// Runs `work` on a new thread with a 16 MiB stack and waits for it, in the
// caller's private scope (kernel/private_nodes.hpp). An
// exception thrown by `work` is rethrown here, unchanged. A thread that cannot
// be started (no memory or threads left for another stack) ends the walk with
// DepthLimitReached: the input is nested deeper than this process can follow.
void run_on_stack_segment(const std::function<void()>& work);

}  // namespace quorvane
