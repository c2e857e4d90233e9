#include "integrate/driver/combined_powers.hpp"

#include <optional>
#include <vector>

#include "integrate/driver/equal_form.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// base^exponent for one factor; exp(w) has no base (an exponential).
struct PowerOf {
  std::optional<ExprId> base;
  ExprId exponent;
  bool respelled = false;  // a power of a power or of an exponential, taken as one
};

PowerOf power_of(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* c = std::get_if<node::Func>(&n); c && c->args.size() == 1) {
    if (pool.head(e) == Head::exp) return {std::nullopt, c->args[0]};
    if (pool.head(e) == Head::sqrt) return {c->args[0], pool.rational_i32(1, 2)};
  }
  if (const auto* w = std::get_if<node::Pow>(&n)) {
    // (b^p)^n = b^(p·n) and (e^v)^n = e^(n·v) for an integer n.
    const auto* inner = std::get_if<node::Pow>(&pool.node(w->base));
    if (inner && pool.kind(w->exp) == NodeKind::Integer) return {inner->base, pool.mul({inner->exp, w->exp}), true};
    const auto* call = std::get_if<node::Func>(&pool.node(w->base));
    if (call && pool.head(w->base) == Head::exp && call->args.size() == 1 && pool.kind(w->exp) == NodeKind::Integer)
      return {std::nullopt, pool.mul({w->exp, call->args[0]}), true};
    return {w->base, w->exp};
  }
  return {e, pool.integer_i32(1)};
}

}  // namespace

StrategyOutcome combined_powers_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // A product, or one power of an exponential or of a power: e^(u)² is
  // e^(2u), which the Gaussian forms take when u is a quadratic.
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  const std::vector<ExprId> children = m ? m->children : std::vector<ExprId>{f};
  // Groups in order of first appearance: a base (none: the exponentials) and its exponents.
  std::vector<std::pair<std::optional<ExprId>, std::vector<ExprId>>> groups;
  bool merged = false;
  for (ExprId c : children) {
    PowerOf p = power_of(c, pool);
    merged = merged || (p.respelled && !m);
    if (p.base && is_free_of(*p.base, x, pool)) {
      // A constant, or c^u = exp(u·log c) by the principal power's
      // definition, joining the exponentials: a^x·b^x = e^(x·(log a + log b)).
      if (is_free_of(p.exponent, x, pool)) p = {c, pool.integer_i32(1)};
      else p = {std::nullopt, pool.mul({p.exponent, pool.func("log", {*p.base})})};
    }
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.base; });
    if (it == groups.end()) {
      groups.push_back({p.base, {p.exponent}});
    } else {
      it->second.push_back(p.exponent);
      merged = true;
    }
  }
  if (!merged) return Declined{};
  std::vector<ExprId> factors;
  for (auto& [base, exponents] : groups) {
    const ExprId sum = simplify(exponents.size() == 1 ? exponents[0] : pool.add(exponents), pool).value;
    factors.push_back(base ? pool.pow(*base, sum) : pool.func("exp", {sum}));
  }
  // Not simplified as a whole: the simplifier splits e^(v+w) and b^(p+q) again.
  const ExprId g = factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
  if (g == f) return Declined{};
  return integrate_equal_form(g, f, x, ctx, "combined_powers");
}

}  // namespace quorvane
