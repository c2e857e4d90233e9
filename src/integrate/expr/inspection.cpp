/*
 * Reads facts off expression trees for the integration rules: which parts are free of x, whether a
 * term is linear or quadratic in x, and how a product or power splits into factors or inverts.
 * Several tests match the stored nodes without simplifying, so an equal expression written another
 * way can be declined; quadratic_exponent and simplifies_to_zero simplify first. The helpers stack
 * up: linear_coefficients serves reciprocal_linear, while monomial_degree and is_finite_constant
 * feed numeric_monomial, whose results quadratic_exponent adds up term by term. They share no
 * state but the pool, to which those that build expressions add nodes.
 */
#include "integrate/expr/inspection.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/structural.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The coefficient of the first factor x of a product (the product of the
// other factors), when it is free of x.
std::optional<ExprId> x_coefficient(const node::Mul& m, ExprId x, ExprPool& pool) {
  // Only the first x is taken out. In 3·x·x the rest is 3·x, which still depends on x, so the
  // product is declined instead of being read as linear.
  const auto at = std::ranges::find(m.children, x);
  if (at == m.children.end()) return std::nullopt;
  std::vector<ExprId> rest(m.children.begin(), at);
  rest.insert(rest.end(), at + 1, m.children.end());
  const ExprId a = by_parts::product_of_factors(rest, pool);
  if (!is_free_of(a, x, pool)) return std::nullopt;
  return a;
}

// x or x^k for a number k of value 1 or 2.
std::optional<int> monomial_degree(ExprId t, ExprId x, const ExprPool& pool) {
  if (t == x) return 1;
  const auto* w = std::get_if<node::Pow>(&pool.node(t));
  if (!w || w->base != x) return std::nullopt;
  const std::optional<double> k = number_to_f64(w->exp, pool);
  if (k && (*k == 1.0 || *k == 2.0)) return static_cast<int>(*k);
  return std::nullopt;
}

}  // namespace

// Nothing is simplified or collected: 3·x + a + 2 gives (3, a + 2), but x + x is declined for its
// second x-term, and an expression without an x-term is declined too. The coefficient may be a
// zero in disguise, such as a − a, so a caller that divides by it must test it.
std::optional<LinearForm> linear_coefficients(ExprId e, ExprId x, ExprPool& pool) {
  if (e == x) return LinearForm{pool.integer_i32(1), pool.integer_i32(0)};
  const ExprData& d = pool.node(e);
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    auto a = x_coefficient(*m, x, pool);
    if (!a) return std::nullopt;
    return LinearForm{*a, pool.integer_i32(0)};
  }
  const auto* s = std::get_if<node::Add>(&d);
  if (!s) return std::nullopt;
  // A copy, because x_coefficient and the integer constants can add nodes to the pool while the
  // loop is still reading the terms.
  const std::vector<ExprId> terms = s->children;
  std::optional<ExprId> a;
  std::vector<ExprId> constants;
  for (ExprId t : terms) {
    if (t == x) {
      if (a) return std::nullopt;
      a = pool.integer_i32(1);
    } else if (const auto* m = std::get_if<node::Mul>(&pool.node(t));
               m && std::ranges::find(m->children, x) != m->children.end()) {
      if (a) return std::nullopt;
      a = x_coefficient(*m, x, pool);
      if (!a) return std::nullopt;
    } else if (is_free_of(t, x, pool)) {
      constants.push_back(t);
    } else {
      return std::nullopt;
    }
  }
  if (!a) return std::nullopt;
  ExprId b = pool.integer_i32(0);
  // A single constant term is used as it stands, so that no sum of one term is built.
  if (constants.size() == 1) b = constants[0];
  else if (constants.size() > 1) b = pool.add(std::move(constants));
  return LinearForm{*a, b};
}

std::optional<LinearForm> reciprocal_linear(ExprId e, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w || w->exp != pool.integer_i32(-1)) return std::nullopt;
  auto pq = linear_coefficients(w->base, x, pool);
  // The coefficient was read off the tree, so (a − a)·x + q gets this far; simplifying it shows
  // that the base does not depend on x.
  if (!pq || simplifies_to_zero(pq->a, pool)) return std::nullopt;
  return pq;
}

// Only the factors of a top-level product are sorted. A sum is not factored, so 2·x + 2 gives the
// constant 1 and itself as the one factor; an expression free of x gives an empty factor list.
ConstantSplit split_constant_factor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) {
    if (is_free_of(e, x, pool)) return {e, {}};
    return {pool.integer_i32(1), {e}};
  }
  std::vector<ExprId> constant, factors;
  for (ExprId c : m->children) (is_free_of(c, x, pool) ? constant : factors).push_back(c);
  return {by_parts::product_of_factors(constant, pool), std::move(factors)};
}

// False means only that simplify did not reach 0, which does not prove e nonzero.
bool simplifies_to_zero(ExprId e, ExprPool& pool) { return simplify(e, pool).value == pool.integer_i32(0); }

std::optional<double> is_finite_constant(ExprId e, ExprId x, const ExprPool& pool) {
  if (!is_free_of(e, x, pool)) return std::nullopt;
  std::optional<double> v = number_to_f64(e, pool);
  if (!v) v = try_eval_f64(e, F64Bindings{}, pool);
  // An overflow to infinity or a NaN is refused here, so a returned value can be used without
  // another test.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool is_certainly_nonzero_constant(ExprId e, ExprPool& pool) {
  // An undecided sign is read as 0, so false covers both zero and unknown.
  return is_number_constant(e, pool) && decided_sign(e, pool).value_or(0) != 0;
}

// The degrees of the factors add up and the numbers multiply: 3·x·x gives coefficient 3 and degree
// 2. A product of numbers alone ends at degree 0 and x·x² at degree 3, and both are declined. The
// product of the coefficients may itself overflow.
std::optional<NumericMonomial> numeric_monomial(ExprId t, ExprId x, const ExprPool& pool) {
  if (auto d = monomial_degree(t, x, pool)) return NumericMonomial{1.0, *d};
  const auto* m = std::get_if<node::Mul>(&pool.node(t));
  if (!m) return std::nullopt;
  NumericMonomial out{1.0, 0};
  for (ExprId c : m->children) {
    if (auto v = is_finite_constant(c, x, pool)) {
      out.coefficient *= *v;
    } else if (auto d = monomial_degree(c, x, pool)) {
      out.degree += *d;
    } else {
      return std::nullopt;
    }
  }
  if (out.degree != 1 && out.degree != 2) return std::nullopt;
  return out;
}

// Like terms add up in one slot, so 2·x² − 4·x + 1 gives (2, −4, 1), while x + 5 leaves A at 0 and
// is declined. One term with a symbolic parameter declines the whole expression.
std::optional<std::array<double, 3>> quadratic_exponent(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId s = simplify(e, pool).value;
  std::vector<ExprId> terms{s};
  if (const auto* sum = std::get_if<node::Add>(&pool.node(s))) terms = sum->children;
  if (terms.empty()) return std::nullopt;
  std::array<double, 3> abc{0.0, 0.0, 0.0};  // A, B, C
  for (ExprId t : terms) {
    // Terms free of x are taken first because numeric_monomial refuses degree 0.
    if (is_free_of(t, x, pool)) {
      auto v = is_finite_constant(t, x, pool);
      if (!v) return std::nullopt;
      abc[2] += *v;
    } else if (auto mono = numeric_monomial(t, x, pool)) {
      abc[mono->degree == 2 ? 0 : 1] += mono->coefficient;
    } else {
      return std::nullopt;
    }
  }
  if (abc[0] == 0.0) return std::nullopt;
  return abc;
}

// Reads the node as stored: a sum or product that would simplify to an integer gives none.
std::optional<int64_t> small_integer_value(ExprId e, const ExprPool& pool) {
  const auto* n = std::get_if<node::Integer>(&pool.node(e));
  if (!n || !n->value.fits_i64()) return std::nullopt;
  return n->value.to_i64();
}

std::pair<std::vector<ExprId>, std::vector<ExprId>> partition_by_dependence(const std::vector<ExprId>& items,
                                                                             ExprId x, const ExprPool& pool) {
  std::pair<std::vector<ExprId>, std::vector<ExprId>> out;
  for (ExprId e : items) (is_free_of(e, x, pool) ? out.first : out.second).push_back(e);
  return out;
}

// A work list carries each factor with the power still to be applied. For (a·b²)³ the product is
// entered with power 3, a comes out as a³, and b² with power 3 is merged by expr_pow_i64 into b⁶.
// Only integer exponents are carried inward, since (a·b)^(1/2) need not equal a^(1/2)·b^(1/2).
std::vector<ExprId> integer_power_factors(ExprId e, ExprPool& pool) {
  std::vector<ExprId> out;
  std::vector<std::pair<ExprId, int64_t>> work{{e, 1}};  // factor, the power it is raised to
  while (!work.empty()) {
    auto [n, k] = work.back();
    work.pop_back();
    const ExprData& d = pool.node(n);
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      // A product that shares its factors can stand for a tree of 2^60 of
      // them: past the constructors' width it stays one factor.
      if (out.size() + work.size() + m->children.size() > kFlattenLimit) return {e};
      // Pushed in reverse, so the factors are taken off the stack in stored order.
      for (std::size_t i = m->children.size(); i-- > 0;) work.push_back({m->children[i], k});
      continue;
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const std::optional<int64_t> j = small_integer_value(w->exp, pool);
      int64_t jk = 0;
      const NodeKind base_kind = pool.kind(w->base);
      // Only a product or power as base has anything to open up. If j·k overflows, the power is
      // not opened and becomes one entry.
      if (j && (base_kind == NodeKind::Mul || base_kind == NodeKind::Pow) && !__builtin_mul_overflow(*j, k, &jk)) {
        work.push_back({w->base, jk});
        continue;
      }
    }
    out.push_back(expr_pow_i64(n, k, pool));
  }
  return out;
}

// Works down through nested products: x²·b^n·3 gives x^(−2)·b^(−n)·3^(−1), with the number left as
// a power.
ExprId reciprocal_by_factors(ExprId e, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    // Copied because the recursive calls add nodes to the pool.
    const std::vector<ExprId> factors = m->children;
    std::vector<ExprId> parts;
    parts.reserve(factors.size());
    for (ExprId c : factors) parts.push_back(reciprocal_by_factors(c, pool));
    return pool.mul(std::move(parts));
  }
  const ExprId minus_one = pool.integer_i32(-1);
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    const ExprId base = w->base;
    // A number exponent is negated as a number; another one gets the factor −1.
    std::optional<mpq_class> k;
    if (const auto* i = std::get_if<node::Integer>(&pool.node(w->exp))) k = mpq_class(i->value.inner);
    else if (const auto* q = std::get_if<node::Rational>(&pool.node(w->exp))) k = q->value.inner;
    const ExprId negated = k ? pool.from_rational(-*k) : pool.mul({minus_one, w->exp});
    return pool.pow(base, negated);
  }
  return pool.pow(e, minus_one);
}


// A walk with its own stack, so deep trees use no call stack. Each node is pushed twice, first to
// queue its operands and then to combine their results. For √(1 + √x), x gives 0, √x gives 1, the
// sum keeps 1 and the outer root makes 2; √x + √(x + 1) stays at 1, as the operands' maximum is
// taken, not their sum.
uint32_t radical_nesting(ExprId e, ExprId x, const ExprPool& pool) {
  struct Below {
    bool depends;
    uint32_t most;
  };
  absl::flat_hash_map<ExprId, Below> below;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  while (!stack.empty()) {
    const auto [id, ready] = stack.back();
    stack.pop_back();
    // Two parents can queue the same node before it is finished; the later entry is dropped.
    if (below.contains(id)) continue;
    const ExprData& n = pool.node(id);
    if (!ready) {
      stack.emplace_back(id, true);
      for_each_child(n, Children::Operands, [&](ExprId c) {
        if (!below.contains(c)) stack.emplace_back(c, false);
      });
      continue;
    }
    budget_poll();
    Below out{id == x, 0};
    for_each_child(n, Children::Operands, [&](ExprId c) {
      const Below& k = below.at(c);
      out.depends = out.depends || k.depends;
      out.most = std::max(out.most, k.most);
    });
    const auto* p = std::get_if<node::Pow>(&n);
    // An exponent that is not an Integer node counts as a root, so x^n with a symbol n counts like
    // x^(1/2).
    const bool root = (p && pool.kind(p->exp) != NodeKind::Integer) ||
                      (kind_of(n) == NodeKind::Func && (pool.head(id) == Head::sqrt || pool.head(id) == Head::cbrt));
    // A root free of x, such as √2, adds no level.
    if (out.depends && root) ++out.most;
    below.emplace(id, out);
  }
  return below.at(e).most;
}

}  // namespace quorvane
