#pragma once
// A pool, an integration context that re-enters the driver, and the checks
// every substitution strategy's answer must pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "budget/budget.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/base/integration_context.hpp"
#include "eval/float_eval.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "derivative/diff.hpp"
#include "simplify/entry_points.hpp"
#include "../support/pool_fixture.hpp"

namespace qtest {

class StrategyFixture : public PoolFixture {
 protected:
  IntegrationContext ctx = outermost_context(p);
  ExprId sq(ExprId e) { return f("sqrt", e); }
  ExprId inv(ExprId e) { return p.pow(e, n(-1)); }

  template <class Strategy>
  StrategyOutcome run_strategy(Strategy s, ExprId integrand) {
    const auto mode = ctx.nesting_mode;
    StrategyOutcome r = s(integrand, x, ctx);
    EXPECT_EQ(ctx.nesting_mode, mode);
    return r;
  }

  // A success with exactly one step of the strategy's rule, whose value is
  // real where f is and differentiates back to f there, on both sides of 0.
  void expect_answer(const StrategyOutcome& r, ExprId integrand, std::string_view rule) {
    const auto* d = std::get_if<DerivedExpr>(&r);
    ASSERT_TRUE(d) << "no answer for " << plain_text(p, integrand);
    ASSERT_EQ(d->steps.size(), 1u);
    EXPECT_EQ(d->steps[0].rule, rule);
    EXPECT_EQ(d->steps[0].before, integrand);
    EXPECT_EQ(d->steps[0].after, d->value);
    const ExprId a = p.symbol("a", Domain::Real);
    int checked = 0;
    for (double av : {1.3, -0.7}) {
      for (double t : {-7.3, -2.6, -1.7, -0.55, -0.13, 0.21, 0.62, 1.45, 2.9, 6.1}) {
        F64Bindings b;
        b[x] = t;
        b[a] = av;
        const double h = 1e-5 * std::max(1.0, std::fabs(t));
        b[x] = t + h;
        const auto up = try_eval_f64(d->value, b, p);
        b[x] = t - h;
        const auto down = try_eval_f64(d->value, b, p);
        b[x] = t;
        const auto want = try_eval_f64(integrand, b, p);
        if (!want || !std::isfinite(*want)) continue;
        // Real wherever the integrand is (no logarithm of a negative number);
        // with a parameter the rational integrator's √a·atan(t/√a) is real
        // only as a complex expression when a < 0.
        const bool real = up && down && std::isfinite(*up) && std::isfinite(*down);
        ASSERT_TRUE(real || !is_free_of(d->value, a, p))
            << plain_text(p, d->value) << " is not real at x = " << t << ", a = " << av;
        if (!real) continue;
        EXPECT_NEAR((*up - *down) / (2 * h), *want, 1e-4 * (1 + std::fabs(*want)))
            << plain_text(p, d->value) << " at x = " << t << ", a = " << av;
        ++checked;
      }
    }
    EXPECT_GE(checked, 2) << plain_text(p, d->value);
  }

  // Under a spent budget the strategy ends with the budget error (or unwinds
  // with it, for the driver to report), never with a decline.
  template <class Strategy>
  void expect_budget_stop(Strategy s, ExprId integrand) {
    // The cancel flag, not a step budget: steps are charged once per 256
    // polls, so where a small step budget stops depends on the poll count
    // earlier work in the thread left behind; the flag is read at every poll.
    struct CancelScope {
      CancelScope() { request_cancel(); }
      ~CancelScope() { clear_cancel(); }
    } cancel;
    bool stopped = false;
    try {
      const StrategyOutcome r = s(integrand, x, ctx);
      const auto* e = std::get_if<IntegrationError>(&r);
      stopped = e && is_budget_failure(*e);
    } catch (const BudgetExhausted&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped);
  }
};

}  // namespace qtest
