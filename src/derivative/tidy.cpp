#include "derivative/tidy.hpp"

#include <chrono>

#include "budget/budget.hpp"
#include "simplify/rule_lists.hpp"

namespace quorvane {

namespace {

// A tidy session out of time or cancelled ends early with what it has; a
// derivative left half tidy is no answer, so the caller's budget error is
// raised instead, as the derivative walk raises it.
DerivedExpr finished(DerivedExpr tidy) {
  if (stop_requested()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
  const std::vector<BudgetFrame>& frames = budget_stack();
  if (!frames.empty() && frames.back().wall) {
    const BudgetFrame& f = frames.back();
    const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - f.start);
    if (elapsed >= *f.wall) throw BudgetExhausted(BudgetError{BudgetError::WallClock{*f.wall, elapsed}});
  }
  return tidy;
}

}  // namespace

// The default list grouped once per process, as simplify itself runs it: a
// small derivative (one of a chain of repeated derivatives) would otherwise
// spend a good part of its time building the grouping again.
Tidier::Tidier(ExprPool& pool) : session_(pool, default_dispatch(false)) {}

ExprId Tidier::value(ExprId raw) { return finished(session_.run(raw)).value; }

DerivedExpr Tidier::append(DerivedExpr raw) {
  DerivedExpr tidy = finished(session_.run(raw.value));
  raw.steps.insert(raw.steps.end(), std::make_move_iterator(tidy.steps.begin()),
                   std::make_move_iterator(tidy.steps.end()));
  raw.value = tidy.value;
  return raw;
}

}  // namespace quorvane
