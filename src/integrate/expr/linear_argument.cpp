/*
 * Recognises linear arguments by differentiation instead of by shape, names the condition under
 * which dividing by their coefficient is valid, and bounds polynomial degrees without expanding.
 * The three public functions are independent of one another and keep no state beyond the pool.
 */
#include "integrate/expr/linear_argument.hpp"

#include <algorithm>

#include "derivative/diff.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

// The simplified derivative is the candidate a, and b is what remains of u − a·x. For 3·(x + 2)
// that gives a = 3 and b = 6, a form the structural linear_coefficients declines.
std::optional<LinearForm> linear_form(ExprId u, ExprId x, ExprPool& pool) {
  if (is_free_of(u, x, pool)) return std::nullopt;
  auto d = diff(u, x, pool);
  if (!d) return std::nullopt;
  const ExprId a = simplify(d->value, pool).value;
  // An x left in the derivative means u is not seen to be linear; a zero derivative means u does
  // not really depend on x.
  if (!is_free_of(a, x, pool) || a == pool.integer_i32(0)) return std::nullopt;
  ExprId b = simplify(pool.add({u, pool.mul({pool.integer_i32(-1), a, x})}), pool).value;
  // 7x − a·x − (7 − a)·x cancels only once multiplied out.
  if (!is_free_of(b, x, pool)) b = simplify_expanded(b, pool).value;
  if (!is_free_of(b, x, pool)) return std::nullopt;
  return LinearForm{a, b};
}

namespace {

bool is_number(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n);
}

}  // namespace

std::vector<SideCondition> coefficient_conditions(ExprId a, ExprPool& pool) {
  if (is_number(a, pool)) return {};
  // Nonzero numeric factors do not change the condition: 2·a ≠ 0 is a ≠ 0.
  if (const auto* m = std::get_if<node::Mul>(&pool.node(a))) {
    std::vector<ExprId> kept;
    for (ExprId c : m->children)
      if (!is_number(c, pool)) kept.push_back(c);
    if (kept.size() < m->children.size()) a = kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
  }
  return {SideCondition::non_zero(a)};
}

// Cancellation is not seen, so (x + 1) − x is bounded by 1. Sums take the maximum, products add
// and powers multiply: (x² + 1)³·x gives 2·3 + 1 = 7.
std::optional<mpz_class> polynomial_degree_bound(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return mpz_class(1);
  if (is_free_of(e, x, pool)) return mpz_class(0);
  const ExprData& n = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&n)) {
    mpz_class best = 0;
    for (ExprId c : s->children) {
      auto d = polynomial_degree_bound(c, x, pool);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  if (const auto* p = std::get_if<node::Mul>(&n)) {
    mpz_class total = 0;
    for (ExprId c : p->children) {
      auto d = polynomial_degree_bound(c, x, pool);
      if (!d) return std::nullopt;
      total += *d;
    }
    return total;
  }
  if (const auto* w = std::get_if<node::Pow>(&n)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
    if (!k || sgn(k->value.inner) < 0) return std::nullopt;
    auto d = polynomial_degree_bound(w->base, x, pool);
    if (!d) return std::nullopt;
    return mpz_class(*d * k->value.inner);
  }
  return std::nullopt;
}

}  // namespace quorvane
