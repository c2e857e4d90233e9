#include "simplify/stack_segment.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/depth_limit_reached.hpp"
#include "kernel/private_nodes.hpp"

namespace quorvane {

namespace {

struct SegmentJob {
  const std::function<void()>* work;
  PrivateNodes* scope;  // the caller's: a parallel worker's nodes stay its own
  size_t frames_below;
  std::exception_ptr error;
};

void* segment_main(void* arg) {
  auto* job = static_cast<SegmentJob*>(arg);
  recursion_guard() = kSegmentGuard;
  recursion_guard().frames_below = job->frames_below;
  PrivateScope scope(job->scope);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

// The frames open on this chain of segments are as deep as the walk got: the
// refusal names one level more than that, with those frames as the limit.
[[noreturn]] void refuse_deeper() {
  const RecursionGuard& g = recursion_guard();
  const size_t reached = std::min<size_t>(g.frames_below + g.open_frames, UINT32_MAX - 1);
  throw DepthLimitReached(DepthLimitExceeded{uint32_t(reached + 1), uint32_t(reached)});
}

}  // namespace

RecursionGuard& recursion_guard() {
  thread_local RecursionGuard guard;
  return guard;
}

GuardedFrame::GuardedFrame(RecursionGuard& g) {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here > g.highest) g.highest = here;
  const size_t used = g.highest - here;
  if (used < g.stack_budget && g.open_frames < g.frame_limit) {
    ++g.open_frames;
    guard_ = &g;
  }
}

void run_on_stack_segment(const std::function<void()>& work) {
  const RecursionGuard& g = recursion_guard();
  SegmentJob job{&work, current_private_nodes(), g.frames_below + g.open_frames, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) refuse_deeper();
  pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, segment_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) refuse_deeper();
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace quorvane
