#include "integrate/driver/log_rules.hpp"

#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/half_angle_tangents.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Whether a logarithm of an expression in x occurs in e.
bool has_dependent_log(ExprId e, ExprId x, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto enter) {
    if (is_free_of(n, x, pool)) return false;
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(n) == Head::log) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// u′/u = e/x for u = c·x^e with c and e free of x: the derivative of a power
// with a symbolic exponent is past diff, and its quotient by u is this anyway.
std::optional<ExprId> monomial_log_derivative(ExprId u, ExprId x, ExprPool& pool) {
  std::vector<ExprId> factors{u};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(u))) factors = m->children;
  std::optional<ExprId> exponent;
  for (ExprId c : factors) {
    if (is_free_of(c, x, pool)) continue;
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    if (exponent || !w || w->base != x || !is_free_of(w->exp, x, pool)) return std::nullopt;
    exponent = w->exp;
  }
  if (!exponent) return std::nullopt;
  return divide(pool, *exponent, x);
}

// u′/u as one cancelled fraction, or none when u has no derivative here.
std::optional<ExprId> log_derivative_of(ExprId u, ExprId x, ExprPool& pool) {
  if (auto monomial = monomial_log_derivative(u, x, pool)) return monomial;
  auto du = diff(u, x, pool);
  if (!du) return std::nullopt;
  // u′/u cancelled as a fraction: a/(a·x) is 1/x, which the simplifier keeps apart.
  ExprId log_derivative = simplify(divide(pool, du->value, u), pool).value;
  if (auto cancelled = cancel(pool, log_derivative, {})) log_derivative = *cancelled;
  return log_derivative;
}

// Whether e holds a power of an x-dependent base with a symbolic exponent
// (x^m, x^n inside a logarithm): the integrands the Risch stages do not take.
bool has_symbolic_power(ExprId e, ExprId x, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto enter) {
    if (is_free_of(n, x, pool)) return false;
    if (const auto* w = std::get_if<node::Pow>(&d); w && !is_free_of(w->base, x, pool) && is_free_of(w->exp, x, pool) &&
                                                    !std::holds_alternative<node::Integer>(pool.node(w->exp)) &&
                                                    !std::holds_alternative<node::Rational>(pool.node(w->exp)))
      return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace

// log(u)^n, u = a·x + b, n a positive integer: (u/a)·Σ_k (−1)^(n−k)·n!/k!·log(u)^k.
StrategyOutcome log_power_rule(const node::Pow& w, ExprId f, ExprId x, ExprPool& pool) {
  const node::Func* c = unary_call(w.base, pool);
  const auto* k = std::get_if<node::Integer>(&pool.node(w.exp));
  if (!c || pool.head(w.base) != Head::log || !k || k->value.inner <= 0) return Declined{};
  if (k->value.inner > kMaxByPartsDegree) {
    return IntegrationError::not_implemented("log power " + k->value.inner.get_str() + " exceeds the limit " +
                                             std::to_string(kMaxByPartsDegree));
  }
  const int64_t n = k->value.inner.get_si();
  const ExprId u = c->args[0];
  auto lin = linear_form(u, x, pool);
  if (!lin) return Declined{};
  std::vector<ExprId> terms;
  mpz_class coefficient = 1;  // n!/k!, built from k = n downwards
  for (int64_t j = n; j >= 0; --j) {
    budget_poll();
    const mpz_class signed_coefficient = (n - j) % 2 == 0 ? coefficient : mpz_class(-coefficient);
    terms.push_back(pool.mul({pool.integer(BigInt(signed_coefficient)), pool.pow(w.base, pool.integer_i64(j))}));
    coefficient *= j;
  }
  const ExprId F = divide(pool, pool.mul({u, pool.add(std::move(terms))}), lin->a);
  return gated(F, f, x, pool, "int_log_power", {}, coefficient_conditions(lin->a, pool));
}

// P·log(u), P free of logarithms, u′/u free of them too: Q·log(u) − ∫ Q·u′/u
// with Q = ∫P. A lone log(u) has P = 1.
StrategyOutcome log_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<ExprId> factors{f};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const node::Func* c = unary_call(factors[i], pool);
    if (c && pool.head(factors[i]) == Head::log && !is_free_of(factors[i], x, pool)) {
      if (at) return Declined{};
      at = i;
    }
  }
  if (!at) return Declined{};
  const ExprId log_u = factors[*at];
  const ExprId u = unary_call(log_u, pool)->args[0];
  const auto found = log_derivative_of(u, x, pool);
  if (!found) return Declined{};
  const ExprId log_derivative = *found;
  if (has_dependent_log(log_derivative, x, pool)) return Declined{};
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (i != *at) rest.push_back(factors[i]);
  const ExprId P = by_parts::product_of_factors(rest, pool);
  if (has_dependent_log(P, x, pool)) return Declined{};
  // A cofactor that is not a polynomial may trade one logarithm for another
  // (log x/(x − 1) → log(x − 1)/x → …): such a rule is not entered again inside itself.
  const bool polynomial = polynomial_degree_bound(P, x, pool).has_value();
  if (!polynomial && ctx.log_parts_open) return Declined{};
  std::optional<ContextSetting<bool>> open;
  if (!polynomial) open.emplace(ctx.log_parts_open, true);
  StrategyOutcome q = lift(ctx.integrate(P, x));
  auto* Q = std::get_if<DerivedExpr>(&q);
  if (!Q) return declined_unless_budget(std::move(q));
  // ∫P holding log(u) itself (P = 1/u) would hand the same integral back.
  if (!is_free_of(Q->value, log_u, pool)) return Declined{};
  const ExprId remainder = whole_angle_tangents(simplify(pool.mul({Q->value, log_derivative}), pool).value, x, pool);
  StrategyOutcome rem = lift(ctx.integrate(remainder, x));
  auto* R = std::get_if<DerivedExpr>(&rem);
  if (!R) return declined_unless_budget(std::move(rem));
  std::vector<RewriteStep> steps = std::move(Q->steps);
  extend_steps(steps, std::move(R->steps));
  const ExprId F = pool.add({pool.mul({Q->value, log_u}), negated(pool, R->value)});
  return gated(F, f, x, pool, "integration_by_parts", std::move(steps));
}


// P·log(u)^k, k ≥ 2, with a symbolic power in f (x^m·log(c·x)², x³·log(c·xⁿ)²):
// Q·log(u)^k − k·∫Q·log(u)^(k−1)·u′/u with Q = ∫P, one power of the
// logarithm less each time down to log_parts_rule.
StrategyOutcome log_power_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!has_symbolic_power(f, x, pool)) return Declined{};
  std::vector<ExprId> factors{f};  // a lone power has P = 1
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* w = std::get_if<node::Pow>(&pool.node(factors[i]));
    if (w && pool.head(w->base) == Head::log && unary_call(w->base, pool) && !is_free_of(w->base, x, pool)) {
      if (at) return Declined{};
      at = i;
    }
  }
  if (!at) return Declined{};
  const auto& w = std::get<node::Pow>(pool.node(factors[*at]));
  const auto* k = std::get_if<node::Integer>(&pool.node(w.exp));
  if (!k || k->value.inner < 2 || k->value.inner > kMaxByPartsDegree) return Declined{};
  const ExprId log_u = w.base;
  const auto log_derivative = log_derivative_of(unary_call(log_u, pool)->args[0], x, pool);
  if (!log_derivative || has_dependent_log(*log_derivative, x, pool)) return Declined{};
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (i != *at) rest.push_back(factors[i]);
  const ExprId P = rest.empty() ? pool.integer_i32(1) : by_parts::product_of_factors(rest, pool);
  if (has_dependent_log(P, x, pool)) return Declined{};
  StrategyOutcome q = lift(ctx.integrate(P, x));
  auto* Q = std::get_if<DerivedExpr>(&q);
  if (!Q) return declined_unless_budget(std::move(q));
  if (!is_free_of(Q->value, log_u, pool)) return Declined{};
  const ExprId lower = pool.pow(log_u, pool.integer(BigInt(mpz_class(k->value.inner - 1))));
  const ExprId remainder = simplify(pool.mul({w.exp, Q->value, lower, *log_derivative}), pool).value;
  StrategyOutcome rem = lift(ctx.integrate(remainder, x));
  auto* R = std::get_if<DerivedExpr>(&rem);
  if (!R) return declined_unless_budget(std::move(rem));
  std::vector<RewriteStep> steps = std::move(Q->steps);
  extend_steps(steps, std::move(R->steps));
  const ExprId F = pool.add({pool.mul({Q->value, factors[*at]}), negated(pool, R->value)});
  return gated(F, f, x, pool, "integration_by_parts", std::move(steps));
}

}  // namespace quorvane
