#include "integrate/driver/driver.hpp"

#include <string>

#include "integrate/driver/by_parts.hpp"
#include "integrate/driver/counter_scope.hpp"
#include "integrate/driver/derivative_pattern.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/nonelementary_scan.hpp"
#include "integrate/driver/one_spelling.hpp"
#include "integrate/driver/routing.hpp"
#include "integrate/driver/special_fallback.hpp"
#include "integrate/driver/special_functions.hpp"
#include "integrate/driver/substitution.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The Risch, algebraic and Risch–Norman integrators are separate engines not
// present in this build; a decline says so, so it is not read as a verdict.
constexpr std::string_view kMissingStages =
    " (the Risch, algebraic and Risch-Norman stages are not available in this build)";

// Rules call integrate on sub-integrals; two rules that hand an integral back
// and forth would otherwise recurse until the stack gives out.
constexpr int kMaxNesting = 32;
thread_local int t_nesting = 0;

// The cascade after the entry poll. The route of radicals and towers to the
// Risch and algebraic integrators, and Risch–Norman after the elementary
// front, have no engine here: the final decline names the route instead.
// A verdict of no elementary antiderivative: a special-function form of f, or
// by parts, whose sub-integrals may be special functions (∫sin x/x² is
// −sin x/x + Ci x); otherwise the verdict itself.
IntegrationResult special_or_verdict(IntegrationError verdict, ExprId f, ExprId x, ExprPool& pool) {
  IntegrationResult r = nonelementary_fallback(std::move(verdict), f, x, pool);
  if (std::holds_alternative<DerivedExpr>(r) || is_budget_failure(std::get<IntegrationError>(r))) return r;
  budget_poll();
  if (auto parts = by_parts_stage(f, x, pool)) return std::move(*parts);
  return r;
}

IntegrationResult cascade(ExprId f, ExprId x, ExprPool& pool) {
  StrategyOutcome pattern = log_derivative_rule(f, x, pool);
  if (auto* d = std::get_if<DerivedExpr>(&pattern)) return std::move(*d);
  if (auto verdict = nonelementary_verdict(f, x, pool)) return special_or_verdict(std::move(*verdict), f, x, pool);

  IntegrationResult r = integrate_elementary(f, x, pool, substitution_depth());
  if (std::holds_alternative<DerivedExpr>(r)) return r;
  IntegrationError& e = std::get<IntegrationError>(r);
  if (is_budget_failure(e)) return r;
  if (e.kind != IntegrationError::Kind::NotImplemented) return special_or_verdict(std::move(e), f, x, pool);
  std::string first_decline = std::move(e.text);

  budget_poll();
  StrategyOutcome special = special_function_rule(f, x, pool);
  if (auto* d = std::get_if<DerivedExpr>(&special)) return std::move(*d);

  budget_poll();
  if (auto parts = by_parts_stage(f, x, pool)) return std::move(*parts);

  budget_poll();
  // Differentiation and simplification stop quietly on a spent budget, so a
  // rule may have declined only because its helpers were cut short.
  if (auto spent = budget_tick(); !spent) return IntegrationError::from_budget(spent.error());
  // A sub-integral's decline already carries the note.
  if (!first_decline.ends_with(kMissingStages)) {
    first_decline += route_note(integration_route(f, x, pool));
    first_decline += kMissingStages;
  }
  return IntegrationError::not_implemented(std::move(first_decline));
}

}  // namespace

IntegrationResult integrate(ExprId f, ExprId x, ExprPool& pool) {
  // d/dx needs x to be a variable: integrating in x + 1 or in 2 would read it
  // as a constant multiple and answer nonsense.
  if (!std::holds_alternative<node::Symbol>(pool.node(x))) {
    return IntegrationError::not_implemented("the variable of integration must be a symbol, got " + plain_text(pool, x));
  }
  if (t_nesting >= kMaxNesting) {
    return IntegrationError::not_implemented("sub-integrals nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  CounterScope nesting(t_nesting);
  try {
    budget_poll();
    IntegrationResult r = cascade(f, x, pool);
    // Every stage's answer leaves tidied: the special-function forms carry
    // cos(0), 1^−1 and the like from their general templates.
    if (auto* d = std::get_if<DerivedExpr>(&r)) {
      DerivedExpr s = simplify(d->value, pool);
      extend_steps(d->steps, std::move(s.steps));
      d->value = s.value;
      // Rules that met one subterm by different roads left it spelled two
      // ways; once, for the answer that leaves the outermost call.
      if (t_nesting == 1) {
        DerivedExpr one = one_spelling(d->value, x, pool);
        extend_steps(d->steps, std::move(one.steps));
        d->value = one.value;
      }
    }
    return r;
  } catch (const BudgetExhausted& stop) {
    // An interrupt signal has its own Python error set: let the boundary see it.
    if (stop.signal_pending) throw;
    return IntegrationError::from_budget(stop.error);
  }
}

}  // namespace quorvane
