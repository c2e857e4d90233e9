/*
 * Tests the budget stack, the cancel flag and duration formatting. Frames and the flag persist
 * between calls, so each test that touches them begins with a guard that resets both.
 */
#include <gtest/gtest.h>

#include "budget/budget.hpp"

using namespace quorvane;

namespace {

// Works from its destructor, so the state is also cleared when a failed ASSERT returns from the
// test early.
struct BudgetStackReset {
  ~BudgetStackReset() {
    while (is_budget_active()) pop_budget();
    clear_cancel();
  }
};

TEST(Budget, StepLimitsCountPastTheLimit) {
  BudgetStackReset reset;
  EXPECT_TRUE(budget_charge().has_value());  // no budget: always fine
  push_budget({.max_steps = 3});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget_charge().has_value());
  // A refused charge still counts: after three accepted steps, the next two report 4 and 5 taken.
  for (uint64_t taken : {4u, 5u}) {
    auto r = budget_charge();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-BUDGET-002");
    EXPECT_EQ(std::get<BudgetError::Steps>(r.error().kind).taken, taken);
  }
  pop_budget();
  push_budget({.max_steps = 0});
  EXPECT_EQ(budget_charge().error().message(), "budget exceeded: step limit 0 reached (1 steps taken)");
}

TEST(Budget, ZeroWallLimitFailsFirstAndDoesNotCountSteps) {
  BudgetStackReset reset;
  push_budget({.wall = Duration(0)});
  auto r = budget_charge();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  // The wall limit is tested before the step is counted, unlike a step-limit refusal.
  EXPECT_EQ(budget_stack().back().steps_used, 0u);
}

TEST(Budget, InnerFramesHideOuterOnes) {
  BudgetStackReset reset;
  push_budget({.max_steps = 1, .seed = 7});
  push_budget({.max_steps = 1});
  // The inner frame sets no seed, and the outer 7 does not show through.
  EXPECT_FALSE(budget_seed().has_value());
  EXPECT_TRUE(budget_charge().has_value());
  EXPECT_FALSE(budget_charge().has_value());
  pop_budget();
  EXPECT_EQ(budget_seed(), 7u);
  // The outer frame's single step is still unspent, as both earlier charges went to the inner
  // frame.
  EXPECT_TRUE(budget_charge().has_value());
  EXPECT_EQ(budget_step_cap(), 1u);
  pop_budget();
  pop_budget();  // empty: nothing happens
  EXPECT_FALSE(is_budget_active());
  EXPECT_EQ(budget_step_cap(), kDefaultStepCap);
}

TEST(Budget, CancelFlagIsStickyAndChargesNothing) {
  BudgetStackReset reset;
  // The result is the flag's previous state: false on the first request, true on the second.
  EXPECT_FALSE(request_cancel());
  EXPECT_TRUE(request_cancel());
  push_budget({.max_steps = 10});
  auto r = budget_tick();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "budget: operation was cancelled");
  EXPECT_EQ(budget_stack().back().steps_used, 0u);
  EXPECT_TRUE(clear_cancel());
  EXPECT_FALSE(is_cancelled());
  EXPECT_TRUE(budget_tick().has_value());
}

TEST(Budget, DurationsUseTheLargestFittingUnit) {
  struct Case { int64_t ns; const char* text; };
  // A fraction keeps the larger unit, so 1500 ms prints as 1.5s, while 250 ms is below one second
  // and drops to ms.
  for (Case c : {Case{2'000'000'000, "2s"}, {1'500'000'000, "1.5s"}, {250'000'000, "250ms"},
                 {12'500, "12.5\u00b5s"}, {800, "800ns"}, {0, "0ns"}})
    EXPECT_EQ(format_duration(Duration(c.ns)), c.text);
}

}  // namespace
