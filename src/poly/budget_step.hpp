#pragma once
// For loops whose every step is long (a FLINT call, a Taylor shift of a large
// polynomial, one prime of a modular computation): the budget is asked at
// every step, not only at every 256th as budget_poll does.
#include "budget/budget.hpp"

namespace quorvane {

inline void budget_step() {
  if (auto r = budget_tick(); !r) throw BudgetExhausted(std::move(r.error()));
  budget_poll();
}

}  // namespace quorvane
