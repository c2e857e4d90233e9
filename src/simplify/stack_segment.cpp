#include "simplify/stack_segment.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "base/internal_error.hpp"
#include "kernel/private_nodes.hpp"

namespace quorvane {

namespace {

struct SegmentJob {
  const std::function<void()>* work;
  PrivateNodes* scope;  // the caller's: a parallel worker's nodes stay its own
  std::exception_ptr error;
};

void* segment_main(void* arg) {
  auto* job = static_cast<SegmentJob*>(arg);
  recursion_guard() = kSegmentGuard;
  PrivateScope scope(job->scope);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

RecursionGuard& recursion_guard() {
  thread_local RecursionGuard guard;
  return guard;
}

bool enter_guarded_frame() {
  RecursionGuard& g = recursion_guard();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here > g.highest) g.highest = here;
  const size_t used = g.highest - here;
  if (used < g.stack_budget && g.open_frames < g.frame_limit) {
    ++g.open_frames;
    return true;
  }
  return false;
}

void leave_guarded_frame() {
  RecursionGuard& g = recursion_guard();
  if (g.open_frames > 0) --g.open_frames;
}

void run_on_stack_segment(const std::function<void()>& work) {
  SegmentJob job{&work, current_private_nodes(), nullptr};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    fatal(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, segment_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace quorvane
