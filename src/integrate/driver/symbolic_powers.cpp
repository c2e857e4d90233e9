#include "integrate/driver/symbolic_powers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/driver/substitution.hpp"
#include "integrate/risch/tower/shape.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Distinct powers tried as the substitution's u.
constexpr std::size_t kMaxPowerCandidates = 4;
// The largest polynomial the power rule's expansion takes: one term per degree.
constexpr int64_t kMaxExpandedDegree = 64;

bool is_number(ExprId e, const ExprPool& pool) {
  return kind_of(pool.node(e)) == NodeKind::Integer || kind_of(pool.node(e)) == NodeKind::Rational;
}

// B^n with n free of x and not a number, B linear in x.
bool is_symbolic_power_of_linear(ExprId e, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  return w && !is_number(w->exp, pool) && is_free_of(w->exp, x, pool) && !is_free_of(w->base, x, pool) &&
         linear_form(w->base, x, pool).has_value();
}

std::vector<ExprId> factors_of(ExprId f, const ExprPool& pool) {
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) return m->children;
  return {f};
}

// The exponent of B in a factor: 1 for B, e for B^e with e free of x, none otherwise.
std::optional<ExprId> exponent_of_base(ExprId factor, ExprId B, ExprId x, ExprPool& pool) {
  if (factor == B) return pool.integer_i32(1);
  const auto* w = std::get_if<node::Pow>(&pool.node(factor));
  if (w && w->base == B && is_free_of(w->exp, x, pool)) return w->exp;
  return std::nullopt;
}

// The symbolic powers of linear bases anywhere in f, first met first, capped.
std::vector<ExprId> power_candidates(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    if (out.size() >= kMaxPowerCandidates || is_free_of(e, x, pool)) return false;
    if (is_symbolic_power_of_linear(e, x, pool)) {
      out.push_back(e);
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// ∫ f for f = g(u)·B^E, u = B^n, E = k·n + n − 1 with k an integer (k = −1 for
// 1/(x·(a + b·xⁿ)), which is 1/(t·(a + b·t)) in t = xⁿ).
StrategyOutcome substitute_power(ExprId f, ExprId u, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto& w = std::get<node::Pow>(pool.node(u));
  const ExprId B = w.base, n = w.exp;
  std::vector<ExprId> rest;
  std::vector<ExprId> exponents;
  for (ExprId c : factors_of(f, pool)) {
    if (c == u) {
      rest.push_back(c);  // the u of g(u)
    } else if (auto e = exponent_of_base(c, B, x, pool)) {
      exponents.push_back(*e);
    } else {
      rest.push_back(c);
    }
  }
  if (exponents.empty()) return Declined{};
  // k = (E − n + 1)/n must be an integer.
  const ExprId E = exponents.size() == 1 ? exponents[0] : pool.add(exponents);
  const ExprId shifted = pool.add({E, pool.mul({pool.integer_i32(-1), n}), pool.integer_i32(1)});
  const ExprId k = simplify(divide(pool, shifted, n), pool).value;
  const auto* whole = std::get_if<node::Integer>(&pool.node(k));
  if (!whole || abs(whole->value.inner) > kMaxExpandedDegree) return Declined{};
  // Not the u-substitution's own symbol: the inner integral may substitute
  // again (1/(t·(a + b·log(c·t))) takes v = log(c·t)).
  const ExprId t = pool.symbol("__symbolic_power_t", Domain::Real);
  rest.push_back(pool.pow(t, k));
  const ExprId G = simplify(subs(by_parts::product_of_factors(rest, pool), SubsMap{{u, t}}, pool), pool).value;
  if (!is_free_of(G, x, pool)) return Declined{};
  const auto lin = linear_form(B, x, pool);
  IntegrationResult inner = [&] {
    ContextSetting substituted(ctx.nesting_mode, IntegrationContext::Nesting::Substituted);
    ContextSetting deeper(ctx.substitution_depth, ctx.substitution_depth + 1);
    return ctx.integrate(G, t);
  }();
  StrategyOutcome lifted = declined_unless_budget(lift(std::move(inner)));
  auto* d = std::get_if<DerivedExpr>(&lifted);
  if (!d) return lifted;
  const ExprId H = subs(d->value, SubsMap{{t, u}}, pool);
  const ExprId F = simplify(divide(pool, H, pool.mul({n, lin->a})), pool).value;
  std::vector<SideCondition> conditions = coefficient_conditions(n, pool);
  for (const SideCondition& c : coefficient_conditions(lin->a, pool)) add_fact_once(conditions, c);
  return declined_unless_budget(gated(F, f, x, pool, "u_substitution", std::move(d->steps), std::move(conditions)));
}

}  // namespace

StrategyOutcome power_argument_substitution_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (ctx.substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  // 1/(x·(a + b·log(c·xⁿ))) comes as one power of a product: its factors.
  ExprId product = f;
  if (auto list = distribute_integer_power(f, ctx.pool)) product = ctx.pool.mul(std::move(*list));
  if (!std::holds_alternative<node::Mul>(ctx.pool.node(product))) return Declined{};
  for (ExprId u : power_candidates(product, x, ctx.pool)) {
    budget_poll();
    StrategyOutcome r = substitute_power(product, u, x, ctx);
    if (!std::holds_alternative<Declined>(r)) return r;
  }
  return Declined{};
}

StrategyOutcome polynomial_times_symbolic_power_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return Declined{};
  std::optional<ExprId> power;
  std::vector<ExprId> others;
  for (ExprId c : m->children) {
    if (is_symbolic_power_of_linear(c, x, pool)) {
      if (power) return Declined{};
      power = c;
    } else {
      others.push_back(c);
    }
  }
  if (!power) return Declined{};
  const ExprId P = by_parts::product_of_factors(others, pool);
  const auto degree = polynomial_degree_bound(P, x, pool);
  if (!degree || *degree > kMaxExpandedDegree) return Declined{};
  const auto& w = std::get<node::Pow>(pool.node(*power));
  const ExprId B = w.base, n = w.exp;
  const auto lin = linear_form(B, x, pool);
  // P = Σ c_k·B^k with c_k = P^(k)(x0)/(k!·a^k), x0 = −b/a the root of B.
  const ExprId x0 = negated(pool, divide(pool, lin->b, lin->a));
  std::vector<ExprId> terms;
  std::vector<SideCondition> conditions = coefficient_conditions(lin->a, pool);
  ExprId derivative = P;
  mpz_class factorial = 1;
  for (int64_t k = 0; k <= degree->get_si(); ++k) {
    budget_poll();
    if (k > 0) factorial *= k;
    const ExprId value = simplify(subs(derivative, SubsMap{{x, x0}}, pool), pool).value;
    if (value != pool.integer_i32(0)) {
      const ExprId n1 = simplify(pool.add({n, pool.integer_i64(k + 1)}), pool).value;
      for (const SideCondition& c : coefficient_conditions(n1, pool)) add_fact_once(conditions, c);
      const ExprId scale = pool.mul({pool.rational_from_integers(mpz_class(1), factorial), pool.pow(lin->a, pool.integer_i64(-(k + 1)))});
      // The coefficient as one fraction of the parameters: (a/b)²/b reads a²/b³.
      ExprId coefficient = pool.mul({value, scale});
      if (auto c = cancel(pool, coefficient, {})) coefficient = *c;
      const ExprId term = pool.mul({coefficient, divide(pool, pool.pow(B, n1), n1)});
      terms.push_back(term);
    }
    auto d = diff(derivative, x, pool);
    if (!d) return Declined{};
    derivative = simplify(d->value, pool).value;
  }
  if (terms.empty()) return Declined{};
  const ExprId F = simplify(by_parts::sum_of_terms(terms, pool), pool).value;
  return declined_unless_budget(gated(F, f, x, pool, "int_power_rule", {}, std::move(conditions)));
}

}  // namespace quorvane
