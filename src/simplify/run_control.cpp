#include "simplify/run_control.hpp"

#include "budget/budget.hpp"

namespace quorvane {

RunControl::RunControl() {
  const auto& frames = budget_stack();
  if (frames.empty()) return;
  const BudgetFrame& f = frames.back();
  if (f.wall) deadline_ = f.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*f.wall);
  if (f.max_steps) steps_left_ = *f.max_steps > f.steps_used ? *f.max_steps - f.steps_used : 0;
}

RunControl::~RunControl() {
  // The run returns what it has either way: an exhausted budget is seen by
  // the caller's next charge.
  for (uint64_t k = visits_.load() / kVisitsPerStep; k > 0; --k) (void)budget_charge();
}

bool RunControl::should_stop() {
  // The cadence counter is per thread: workers of one run do not share a hot cache line.
  thread_local uint32_t polls = 0;
  return should_stop(polls);
}

bool RunControl::charge_polls() {
  const uint64_t visits = visits_.fetch_add(64, std::memory_order_relaxed) + 64;
  if (steps_left_ && visits / kVisitsPerStep >= *steps_left_) {
    stop_for_budget();
    return true;
  }
  return should_stop_now();
}

bool RunControl::begin_pass() {
  if (is_cancelled() || !budget_charge()) {
    stop_for_budget();
    return false;
  }
  return true;
}

bool RunControl::should_stop_now() {
  if (stop_.load(std::memory_order_relaxed)) return true;
  if (stop_requested() || (deadline_ && std::chrono::steady_clock::now() >= *deadline_)) {
    stop_for_budget();
    return true;
  }
  return false;
}

}  // namespace quorvane
