/*
 * Hands the rewritten integrand g to the context's integrator and passes the answer on as one for
 * f, keeping g's steps.
 */
#include "integrate/driver/equal_form.hpp"

#include "integrate/base/integration_context.hpp"
#include "integrate/gate/verify.hpp"

namespace quorvane {

StrategyOutcome integrate_equal_form(ExprId g, ExprId f, ExprId x, IntegrationContext& ctx, std::string_view step) {
  ExprPool& pool = ctx.pool;
  IntegrationResult inner = ctx.integrate(g, x);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  DerivedExpr& d = std::get<DerivedExpr>(inner);
  // Only a Rejected verdict declines here; any other verdict lets the answer through.
  if (verify_antiderivative(d.value, f, x, pool) == Verdict::Rejected) return Declined{};
  push_step(d.steps, RewriteStep{step, f, d.value, {}});
  return std::move(d);
}

}  // namespace quorvane
