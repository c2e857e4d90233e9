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

}  // namespace quorvane
