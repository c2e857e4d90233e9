#include "integrate/driver/termwise.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <string>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/driver/recognisers.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/structural.hpp"
#include "poly/partial_fractions.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

StrategyOutcome sum_rule(const node::Add& s, ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<RewriteStep> steps;
  std::vector<ExprId> parts;
  // A term without an elementary antiderivative makes the sum one only when
  // every other term has one: e^x/x − e^x/x² is the derivative of e^x/x
  // though neither term is (the first integrates to Ei(x)).
  std::optional<IntegrationError> non_elementary;
  std::size_t special_terms = 0;
  // A term met again (m + m, kept apart by the pool) takes the first one's
  // answer and adds no steps: sixty levels of m + m would otherwise log 2^60.
  absl::flat_hash_map<ExprId, std::optional<ExprId>> answered;  // none: no elementary antiderivative
  for (ExprId term : s.children) {
    if (auto again = answered.find(term); again != answered.end()) {
      if (again->second) parts.push_back(*again->second);
      continue;
    }
    IntegrationResult r = [&] {
      const ContextSetting split(ctx.split_calls, ctx.split_calls + 1);
      return ctx.integrate(term, x);
    }();
    auto* d = std::get_if<DerivedExpr>(&r);
    if (!d) {
      IntegrationError& e = std::get<IntegrationError>(r);
      if (e.kind != IntegrationError::Kind::NonElementary) return std::move(e);
      if (!non_elementary) non_elementary = std::move(e);
      ++special_terms;
      answered.emplace(term, std::nullopt);
      continue;
    }
    if (uses_special_function(d->value, x, pool)) ++special_terms;
    extend_steps(steps, std::move(d->steps));
    parts.push_back(d->value);
    answered.emplace(term, d->value);
  }
  if (non_elementary) {
    if (special_terms == 1) return std::move(*non_elementary);
    return IntegrationError::not_implemented(std::to_string(special_terms) +
                                             " terms have no elementary antiderivative on their own, which leaves their sum undecided");
  }
  // The terms' answers come from different strategies, some not gated
  // themselves: the sum is checked as a whole.
  return gated(pool.add(std::move(parts)), f, x, pool, "int_sum_rule", std::move(steps));
}

namespace {

// The most terms a sum factor may have to be multiplied out.
constexpr std::size_t kMaxDistributedTerms = 8;
// The highest power of a sum, and the most terms it may have, multiplied out
// (the number of monomials of degree n in k terms, C(n + k − 1, n)): each
// term is a sub-integral, and a decline runs through them.
constexpr int64_t kMaxPowerOfSum = 4;
constexpr std::size_t kMaxPowerTerms = 16;

// The expanded sum integrated term by term; a term that declines declines the rule.
StrategyOutcome termwise_or_decline(ExprId expanded, ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!std::holds_alternative<node::Add>(ctx.pool.node(expanded))) return Declined{};
  StrategyOutcome r = sum_rule(std::get<node::Add>(ctx.pool.node(expanded)), f, x, ctx);
  if (auto* e = std::get_if<IntegrationError>(&r); e && !is_budget_failure(*e)) return Declined{};
  return r;
}

// (u + v + …)^n for a small integer n ≥ 2, multiplied out: the terms of
// (e^(k·x) + e^(l·x))² are exponentials each, where the sum squared is no
// shape of the rules. The number of terms is bounded before anything is built.
StrategyOutcome power_of_sum_rule(const node::Pow& w, ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto* s = std::get_if<node::Add>(&pool.node(w.base));
  const auto* n = std::get_if<node::Integer>(&pool.node(w.exp));
  if (!s || !n || !n->value.fits_i64() || n->value.to_i64() < 2 || n->value.to_i64() > kMaxPowerOfSum) return Declined{};
  const int64_t degree = n->value.to_i64();
  const std::size_t k = s->children.size();
  // C(n + k − 1, k − 1), stopped as soon as it passes the cap.
  std::size_t count = 1;
  for (std::size_t i = 1; i < k; ++i) {
    count = count * static_cast<std::size_t>(degree + static_cast<int64_t>(i)) / i;
    if (count > kMaxPowerTerms) return Declined{};
  }
  return termwise_or_decline(simplify_expanded(f, pool).value, f, x, ctx);
}

}  // namespace

StrategyOutcome distribution_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(f))) return power_of_sum_rule(*w, f, x, ctx);
  const auto* product = std::get_if<node::Mul>(&pool.node(f));
  if (!product) return Declined{};
  const node::Mul& m = *product;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < m.children.size(); ++i) {
    const auto* s = std::get_if<node::Add>(&pool.node(m.children[i]));
    if (!s || is_free_of(m.children[i], x, pool)) continue;
    if (at || s->children.size() > kMaxDistributedTerms) return Declined{};
    at = i;
  }
  std::vector<ExprId> factors = m.children;
  if (!at) {
    // No sum: the rational factors, when their partial fractions are a sum.
    std::vector<ExprId> rational, others;
    for (ExprId c : m.children) {
      auto gens = is_free_of(c, x, pool) ? std::nullopt : x_free_generators({c}, x, pool);
      (gens && gens->empty() ? rational : others).push_back(c);
    }
    if (rational.empty() || others.empty() || std::ranges::none_of(others, [&](ExprId c) { return !is_free_of(c, x, pool); }))
      return Declined{};
    auto split = apart(rational.size() == 1 ? rational[0] : pool.mul(rational), x, pool);
    if (!split || !std::holds_alternative<node::Add>(pool.node(*split))) return Declined{};
    at = others.size();
    others.push_back(*split);
    factors = std::move(others);
  }
  std::vector<ExprId> terms;
  for (ExprId t : std::get<node::Add>(pool.node(factors[*at])).children) {
    std::vector<ExprId> here = factors;
    here[*at] = t;
    terms.push_back(simplify(pool.mul(std::move(here)), pool).value);
  }
  return termwise_or_decline(pool.add(std::move(terms)), f, x, ctx);
}

}  // namespace quorvane
