#include "simplify/run_control.hpp"

#include "budget/budget.hpp"

namespace quorvane {

RunControl::RunControl() {
  const auto& frames = budget_stack();
  if (!frames.empty() && frames.back().wall) {
    const BudgetFrame& f = frames.back();
    deadline_ = f.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*f.wall);
  }
}

bool RunControl::should_stop() {
  if (stop_.load(std::memory_order_relaxed)) return true;
  // The cadence counter is per thread: workers of one run do not share a hot cache line.
  thread_local uint32_t polls = 0;
  if ((polls++ & 63) != 0) return false;
  return should_stop_now();
}

bool RunControl::should_stop_now() {
  if (stop_.load(std::memory_order_relaxed)) return true;
  if (is_cancelled() || (deadline_ && std::chrono::steady_clock::now() >= *deadline_)) {
    stop();
    return true;
  }
  return false;
}

}  // namespace quorvane
