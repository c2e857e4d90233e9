#pragma once
// For loops whose every step is long (a FLINT call, a Taylor shift of a large
// polynomial, one prime of a modular computation, a row of a Taylor model
// product): the budget is asked at every step, not only at every 256th as
// budget_poll does. (Named apart from the matrix layer's budget_step, which
// returns the error: two functions of one name and parameters would be one
// linker symbol.)
#include "budget/budget.hpp"

namespace quorvane {

inline void budget_step_or_throw() {
  if (auto r = budget_tick(); !r) throw BudgetExhausted(std::move(r.error()));
  budget_poll();
}

// The rate the estimates of unstoppable calls are calibrated to: about this
// many steps of such work take a second.
inline constexpr double kUnstoppableStepsPerSecond = 0x1p24;

// For a single library call no poll can reach: its estimated work in steps is
// compared with the step limit (the default one without a budget) before it
// is made, and a call past it is refused as an exhausted step budget; under a
// wall limit, a call expected to end past it is refused as the wall-clock
// error, since once started it would run on to its end.
inline void charge_unstoppable_call_or_throw(double estimated_steps) {
  const uint64_t cap = budget_step_cap();
  if (estimated_steps > double(cap))
    throw BudgetExhausted(BudgetError{BudgetError::Steps{
        cap, estimated_steps >= 0x1p64 ? UINT64_MAX : uint64_t(estimated_steps)}});
  if (auto late = wall_clock_refusal(estimated_steps / kUnstoppableStepsPerSecond)) throw BudgetExhausted(*late);
}

// The work of one computation made of long steps of our own (modular
// products, resultants, rows of an elimination) whose costs differ widely:
// each step is charged its estimated work, in the steps of the priced calls,
// and the sum is held to the step limit (the default one without a budget),
// so that a loop no budget was pushed for still stops after about as much
// work as the single priced calls may do. Each charge also polls (cancel,
// Ctrl-C, the wall clock).
class WorkMeter {
 public:
  void charge(double estimated_steps) {
    budget_step_or_throw();
    spent_ += estimated_steps;
    if (spent_ > double(cap_))
      throw BudgetExhausted(BudgetError{BudgetError::Steps{cap_, spent_ >= 0x1p64 ? UINT64_MAX : uint64_t(spent_)}});
  }

 private:
  double spent_ = 0;
  uint64_t cap_ = budget_step_cap();
};

}  // namespace quorvane
