#include "integrate/driver/conjugate_roots.hpp"

#include <optional>
#include <vector>

#include "integrate/base/nesting_limits.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Whether e holds a square root (or half-integer power) of something that
// depends on x.
bool holds_root(ExprId e, ExprId x, const ExprPool& pool) {
  bool found = false;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (found) return false;
    if (const node::Func* c = unary_call(id, pool); c && pool.head(id) == Head::sqrt && !is_free_of(c->args[0], x, pool)) {
      found = true;
      return false;
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
      if (k && k->value.inner.get_den() == 2 && !is_free_of(w->base, x, pool)) {
        found = true;
        return false;
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return found;
}

// The factor (a + b)^−1 of f whose a² − b² is free of roots and not 0, with
// f's other factors; none when f has no such factor.
struct Cleared {
  ExprId numerator;    // a − b times the other factors
  ExprId denominator;  // a² − b²
};

std::optional<Cleared> clear_one(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> factors{f};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors.assign(m->children.begin(), m->children.end());
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* w = std::get_if<node::Pow>(&pool.node(factors[i]));
    if (!w || w->exp != pool.integer_i32(-1)) continue;
    const auto* sum = std::get_if<node::Add>(&pool.node(w->base));
    if (!sum || sum->children.size() != 2 || !holds_root(w->base, x, pool)) continue;
    const ExprId a = sum->children[0], b = sum->children[1];
    const ExprId minus_b = pool.mul({pool.integer_i32(-1), b});
    const ExprId difference = simplify_expanded(pool.add({pool.mul({a, a}), pool.mul({minus_b, b})}), pool).value;
    if (difference == pool.integer_i32(0) || holds_root(difference, x, pool)) continue;
    std::vector<ExprId> rest;
    for (std::size_t j = 0; j < factors.size(); ++j)
      if (j != i) rest.push_back(factors[j]);
    rest.push_back(pool.add({a, minus_b}));
    return Cleared{by_parts::product_of_factors(rest, pool), difference};
  }
  return std::nullopt;
}

}  // namespace

StrategyOutcome conjugate_root_denominator_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // Asked of the integrand as given (constant factors and terms split off):
  // inside the search every quotient a rule leaves would open a branch.
  if (search_depth(ctx) != 1) return Declined{};
  const std::optional<Cleared> c = clear_one(f, x, pool);
  if (!c) return Declined{};
  const ExprId g =
      simplify_expanded(pool.mul({c->numerator, pool.pow(c->denominator, pool.integer_i32(-1))}), pool).value;
  IntegrationResult inner = ctx.integrate(g, x);
  if (auto* e = std::get_if<IntegrationError>(&inner)) return declined_unless_budget(std::move(*e));
  DerivedExpr& d = std::get<DerivedExpr>(inner);
  return declined_unless_budget(gated(d.value, f, x, pool, "int_conjugate_root_denominator", std::move(d.steps)));
}

}  // namespace quorvane
