#pragma once
// A single library call no poll reaches (a FLINT factorisation or GCD of
// seconds) priced, then run so that its caller can still stop: past a
// fraction of a second of estimated work it runs on a thread of its own while
// the caller waits and polls (Ctrl-C, the cancel flag, the wall clock), and a
// stop returns to the caller at once with the budget error, leaving the call
// to end by itself (its price bounds how long) and its result to be dropped.
// The work must own or share everything it touches: it may outlive the call.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "budget/budget_step.hpp"

namespace quorvane {

// Throws BudgetExhausted when the work must stop now: Ctrl-C (a watched
// interrupt or the calling thread's interrupt check, marked as a signal), the
// cancel flag, or the innermost frame spent. Charges nothing: for a thread
// that waits on work it cannot poll. (Defined in budget.cpp.)
void budget_stop_or_throw();

// Estimated work from which a priced call runs on its own thread: about a
// quarter of a second, far above what starting a thread costs.
inline constexpr double kStoppableCallSteps = 0x1p22;

template <class F>
auto run_priced_call(double estimated_steps, F work) -> decltype(work()) {
  using T = decltype(work());
  charge_unstoppable_call_or_throw(estimated_steps);
  if (estimated_steps < kStoppableCallSteps) return work();
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  auto shared_work = std::make_shared<F>(std::move(work));
  try {
    std::thread([state, shared_work] {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace((*shared_work)());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(state->m);
      state->value = std::move(value);
      state->error = error;
      state->done = true;
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return (*shared_work)();  // no thread to be had: the call runs here, as unstoppable as it is
  }
  std::unique_lock lock(state->m);
  while (!state->cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->done; })) {
    lock.unlock();
    budget_stop_or_throw();
    lock.lock();
  }
  if (state->error) std::rethrow_exception(state->error);
  return std::move(*state->value);
}

}  // namespace quorvane
