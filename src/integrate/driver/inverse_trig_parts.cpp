#include "integrate/driver/inverse_trig_parts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrate/driver/counter_scope.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

thread_local int t_inverse_trig_parts_active = 0;

// g′(u) for the inverse functions the rule takes.
std::optional<ExprId> inverse_derivative(std::string_view name, ExprId u, ExprPool& p) {
  const ExprId one = p.integer_i32(1);
  const ExprId minus_one = p.integer_i32(-1);
  const ExprId u2 = p.pow(u, p.integer_i32(2));
  const ExprId minus_half = p.rational_from_integers(-1, 2);
  if (name == "asin") return p.pow(p.add({one, p.mul({minus_one, u2})}), minus_half);
  if (name == "acos") return p.mul({minus_one, p.pow(p.add({one, p.mul({minus_one, u2})}), minus_half)});
  if (name == "atan") return p.pow(p.add({one, u2}), minus_one);
  if (name == "asinh") return p.pow(p.add({u2, one}), minus_half);
  if (name == "acosh") return p.pow(p.add({u2, minus_one}), minus_half);
  if (name == "atanh") return p.pow(p.add({one, p.mul({minus_one, u2})}), minus_one);
  return std::nullopt;
}

StrategyOutcome lifted(IntegrationResult r) {
  if (auto* d = std::get_if<DerivedExpr>(&r)) return std::move(*d);
  return std::move(std::get<IntegrationError>(r));
}

}  // namespace

StrategyOutcome inverse_trig_parts_rule(ExprId f, ExprId x, ExprPool& pool) {
  if (t_inverse_trig_parts_active != 0) return Declined{};
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else factors = {f};
  std::optional<std::size_t> at;
  std::optional<ExprId> derivative;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* c = std::get_if<node::Func>(&pool.node(factors[i]));
    if (!c || c->args.size() != 1 || is_free_of(factors[i], x, pool)) continue;
    auto d = inverse_derivative(c->name, c->args[0], pool);
    if (!d) continue;
    if (at) return Declined{};
    at = i;
    derivative = d;
  }
  if (!at) return Declined{};
  const ExprId call = factors[*at];
  const ExprId u = std::get<node::Func>(pool.node(call)).args[0];
  auto lin = linear_form(u, x, pool);
  if (!lin) return Declined{};
  factors.erase(factors.begin() + static_cast<std::ptrdiff_t>(*at));
  const ExprId P = factors.empty() ? pool.integer_i32(1) : factors.size() == 1 ? factors[0] : pool.mul(factors);
  auto degree = polynomial_degree_bound(P, x, pool);
  if (!degree) return Declined{};
  if (*degree > kMaxByPartsDegree) {
    return IntegrationError::not_implemented("by parts: polynomial factor of degree " + degree->get_str() +
                                             " exceeds the limit " + std::to_string(kMaxByPartsDegree));
  }
  CounterScope scope(t_inverse_trig_parts_active);
  StrategyOutcome q = lifted(integrate(P, x, pool));
  auto* Q = std::get_if<DerivedExpr>(&q);
  if (!Q) return q;
  StrategyOutcome rem = lifted(integrate(pool.mul({Q->value, lin->a, *derivative}), x, pool));
  auto* R = std::get_if<DerivedExpr>(&rem);
  if (!R) return rem;
  const ExprId F = pool.add({pool.mul({Q->value, call}), pool.mul({pool.integer_i32(-1), R->value})});
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  std::vector<RewriteStep> steps = std::move(Q->steps);
  extend_steps(steps, std::move(R->steps));
  push_step(steps, RewriteStep{"int_inverse_trig_ibp", f, F, coefficient_conditions(lin->a, pool)});
  return DerivedExpr{std::move(steps), F};
}

}  // namespace quorvane
