#include "integrate/driver/trig_multiple_angles.hpp"

#include <vector>

#include "integrate/driver/equal_form.hpp"
#include "integrate/expr/trig_expansion.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"

namespace quorvane {

StrategyOutcome trig_multiple_angle_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // Every trigonometric or hyperbolic call of f must be of k·x; at least one
  // with |k| ≥ 2.
  const auto expansions = multiple_angle_expansions(f, x, false, pool);
  if (!expansions || expansions->empty()) return Declined{};
  auto parts = cancel_parts(pool, subs(f, *expansions, pool), {});
  if (!parts) return Declined{};
  // Over its denominator term by term, so each monomial in sin x and cos x
  // meets the rules of its own shape.
  const auto [numerator, denominator] = *parts;
  const ExprId reciprocal = pool.pow(denominator, pool.integer_i32(-1));
  ExprId G;
  if (const auto* sum = std::get_if<node::Add>(&pool.node(numerator))) {
    std::vector<ExprId> terms;
    for (ExprId t : sum->children) terms.push_back(pool.mul({t, reciprocal}));
    G = pool.add(std::move(terms));
  } else {
    G = pool.mul({numerator, reciprocal});
  }
  return integrate_equal_form(G, f, x, ctx, "trig_multiple_angle");
}

}  // namespace quorvane
