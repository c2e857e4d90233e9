/*
 * Collects an expression into a list of coefficients indexed by the power of θ. theta_coefficients
 * starts the list and a recursive walk, which splits sums, sorts the factors of a product and
 * sends each finished term through add_term. That step first grows the list under the budget, so a
 * large exponent is stopped before memory is taken.
 */
#include "integrate/risch/tower/tower.hpp"

#include "budget/budget.hpp"

namespace quorvane {

bool is_integer_one(ExprId e, const ExprPool& pool) {
  const auto* k = std::get_if<node::Integer>(&pool.node(e));
  return k && k->value.inner == 1;
}

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* k = std::get_if<node::Integer>(&pool.node(e));
  return k && k->value.inner == 0;
}

void grow_theta_coefficients(std::vector<ExprId>& coefficients, uint64_t k, ExprPool& pool) {
  if (k < coefficients.size()) return;
  if (is_cancelled()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
  if (auto spent = budget_charge(); !spent) throw BudgetExhausted(spent.error());
  // θ^(10^9) must not allocate a giant list.
  const uint64_t wanted = k - coefficients.size() + 1;
  // A list of length 1 and k = 5 need 5 new entries. The cap is compared before the resize, so a
  // throw leaves the list as it was.
  const uint64_t cap = budget_step_cap();
  if (wanted > cap) throw BudgetExhausted(BudgetError{BudgetError::Steps{cap, wanted}});
  coefficients.resize(k + 1, pool.integer_i32(0));
}

namespace {

void add_term(std::vector<ExprId>& coefficients, uint64_t k, ExprId t, ExprPool& pool) {
  grow_theta_coefficients(coefficients, k, pool);
  coefficients[k] = pool.add({coefficients[k], t});
}

ExprId times(ExprId m, ExprId t, ExprPool& pool) { return is_integer_one(m, pool) ? t : pool.mul({m, t}); }

}  // namespace

// The order of cases matters: θ itself and θ-free expressions are settled before the node type is
// looked at. On false the list may already hold some of the terms, so the caller must discard it.
bool accumulate_theta_coefficients(ExprId e, ExprId theta, std::vector<ExprId>& coefficients, ExprId m,
                                   unsigned depth, ExprPool& pool) {
  if (depth == 0) return false;
  if (coefficients.empty()) coefficients.push_back(pool.integer_i32(0));
  if (e == theta) {
    add_term(coefficients, 1, m, pool);
    return true;
  }
  if (is_free_of_node(e, theta, pool)) {
    add_term(coefficients, 0, times(m, e, pool), pool);
    return true;
  }
  const ExprData& d = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    const std::vector<ExprId> terms = a->children;  // the pool may grow below
    for (ExprId t : terms)
      if (!accumulate_theta_coefficients(t, theta, coefficients, m, depth - 1, pool)) return false;
    return true;
  }
  if (const auto* p = std::get_if<node::Mul>(&d)) {
    const std::vector<ExprId> factors = p->children;
    int64_t s = 0;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      int64_t k = 0;
      if (f == theta) {
        k = 1;
      } else if (const auto* w = std::get_if<node::Pow>(&pool.node(f)); w && w->base == theta) {
        const auto* n = std::get_if<node::Integer>(&pool.node(w->exp));
        if (!n) {
          // A power of θ with a non-integer-node exponent stays in the coefficient as an ordinary
          // factor.
          rest.push_back(f);
          continue;
        }
        if (!n->value.fits_i64()) return false;
        k = n->value.to_i64();
      } else {
        rest.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(s, k, &s)) return false;
    }
    // Also reached when no factor is an integer power of θ, as in x·(θ + 1), which is not
    // expanded. A caller that needs θ-free coefficients has to test for that.
    if (s == 0) {
      add_term(coefficients, 0, times(m, e, pool), pool);
      return true;
    }
    if (s < 0) return false;
    ExprId m2 = m;
    if (!rest.empty()) {
      // For 3·x·θ² with m = 1, rest is {3, x} and c_2 gains 3·x; any other m joins the product as
      // one more factor.
      if (is_integer_one(m, pool)) {
        m2 = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
      } else {
        rest.push_back(m);
        m2 = pool.mul(std::move(rest));
      }
    }
    add_term(coefficients, uint64_t(s), m2, pool);
    return true;
  }
  if (const auto* w = std::get_if<node::Pow>(&d); w && w->base == theta) {
    const auto* n = std::get_if<node::Integer>(&pool.node(w->exp));
    // The bound of 2^32 makes the exponent fit the unsigned long of get_ui even where that type
    // has 32 bits.
    if (!n || n->value.inner < 0 || n->value.inner >= (int64_t(1) << 32)) return false;
    add_term(coefficients, n->value.inner.get_ui(), m, pool);
    return true;
  }
  return false;
}

std::optional<std::vector<ExprId>> theta_coefficients(ExprId e, ExprId theta, ExprPool& pool) {
  std::vector<ExprId> coefficients{pool.integer_i32(0)};
  // Only sums recurse, so 20 limits their nesting: a term may lie under at most 19 of them.
  if (!accumulate_theta_coefficients(e, theta, coefficients, pool.integer_i32(1), 20, pool)) return std::nullopt;
  return coefficients;
}

}  // namespace quorvane
