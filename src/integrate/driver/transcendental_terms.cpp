/*
 * Expands the expression, splits each term into a rational part and a kernel, and gathers the
 * rational parts under equal kernels. Each group is then summed, cancelled if it has several
 * parts, and multiplied back by its kernel.
 */
#include "integrate/driver/transcendental_terms.hpp"

#include <vector>

#include "budget/budget.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"
#include "poly/cancel.hpp"

namespace quorvane {

namespace {

// Whether e is built from numbers and symbols by sums, products and integer powers.
bool is_rational_expression(ExprId e, const ExprPool& pool) {
  return !by_parts::walk_operands(e, pool, [&](ExprId id) {
    switch (pool.kind(id)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Symbol:
      case NodeKind::Add:
      case NodeKind::Mul: return by_parts::Walk::Enter;
      case NodeKind::Pow:
        // The exponent decides: x^(-1) passes and its base is examined in turn, while x^(1/2) ends
        // the walk.
        return by_parts::small_integer(std::get<node::Pow>(pool.node(id)).exp, pool) ? by_parts::Walk::Enter
                                                                                      : by_parts::Walk::Stop;
      default: return by_parts::Walk::Stop;
    }
  });
}

}  // namespace

ExprId collect_over_transcendental_factors(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId expanded = by_parts::simplified_expanded(e, pool);
  std::vector<ExprId> terms{expanded};
  if (const auto* s = std::get_if<node::Add>(&pool.node(expanded))) terms = s->children;
  // Kernels in order of first appearance, each with its rational parts.
  std::vector<std::pair<ExprId, std::vector<ExprId>>> groups;
  for (ExprId term : terms) {
    budget_poll();
    std::vector<ExprId> factors{term};
    if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) factors = m->children;
    std::vector<ExprId> rational, kernel;
    // A factor free of x counts as rational whatever its form: log(2)·x·exp(x) has kernel exp(x)
    // and coefficient log(2)·x.
    for (ExprId f : factors) (is_free_of(f, x, pool) || is_rational_expression(f, pool) ? rational : kernel).push_back(f);
    const ExprId k = by_parts::product_of_factors(kernel, pool);
    // Kernels are compared by id, not by mathematical equality.
    auto at = std::ranges::find_if(groups, [&](const auto& g) { return g.first == k; });
    if (at == groups.end()) at = groups.insert(groups.end(), {k, {}});
    at->second.push_back(by_parts::product_of_factors(rational, pool));
  }
  std::vector<ExprId> collected;
  for (auto& [k, parts] : groups) {
    ExprId r = by_parts::sum_of_terms(parts, pool);
    // x²/(x² + 1) and 1/(x² + 1) under one kernel cancel to 1; if cancel gives no result, the
    // plain sum stays.
    if (parts.size() > 1)
      if (auto c = cancel(pool, r, {})) r = *c;
    collected.push_back(pool.mul({r, k}));
  }
  return by_parts::simplified(by_parts::sum_of_terms(collected, pool), pool);
}

}  // namespace quorvane
