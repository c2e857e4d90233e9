/*
 * Answers structural questions about expressions for the transforms: whether a variable occurs,
 * what sign a constant has, how large a degree can get, and how a product or sum splits around a
 * variable. The matchers work on the tree as it stands and give an absent result when the shape
 * does not fit, without expanding or rewriting first. Most of them rest on free_of, and affine_in
 * builds on linear_monomial_in, which in turn uses product_except to take one factor out.
 */
#include "transform/blocks.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// An empty list is the empty sum 0, and a lone term is returned as it is, so no sum node with
// fewer than two terms is requested.
ExprId sum_or_single(std::vector<ExprId> v, ExprPool& pool) {
  if (v.empty()) return pool.integer_i64(0);
  if (v.size() == 1) return v[0];
  return pool.add(std::move(v));
}

}  // namespace

bool free_of(ExprId e, ExprId v, const ExprPool& pool) {
  // Shared subexpressions are expanded once; without this set a heavily shared expression could
  // take exponential time. The explicit stack keeps deep expressions off the call stack.
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    // Compares whole ids, so v may be any node and not just a symbol; the Fourier rules pass the
    // imaginary unit.
    if (n == v) return false;
    if (!seen.insert(n).second) continue;
    budget_poll();
    for_each_child(pool.node(n), Children::All, [&](ExprId c) { stack.push_back(c); });
  }
  return true;
}

namespace {

constexpr uint64_t kSaturated = UINT64_MAX;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > kSaturated / b ? kSaturated : a * b; }

// +1 known positive, 0 known non-negative, −1 unknown.
int sign_fact(ExprId a, const ExprPool& pool) {
  const ExprData& d = pool.node(a);
  // A negative number also gives −1, so the result means "not known to be non-negative" and
  // products of two negatives are not resolved here.
  if (const auto* i = std::get_if<node::Integer>(&d)) return i->value.inner > 0 ? 1 : i->value.inner == 0 ? 0 : -1;
  if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner > 0 ? 1 : r->value.inner == 0 ? 0 : -1;
  if (const auto* f = std::get_if<node::Float>(&d)) {
    const int sg = mpfr_sgn(f->value.inner.get());
    // mpfr_sgn returns 0 for NaN, so the NaN test has to come before sg is read or NaN would count
    // as non-negative.
    return mpfr_nan_p(f->value.inner.get()) ? -1 : sg > 0 ? 1 : sg == 0 ? 0 : -1;
  }
  if (const auto* s = std::get_if<node::Symbol>(&d)) {
    if (s->name == "pi") return 1;
    return s->domain == Domain::Positive ? 1 : s->domain == Domain::NonNegative ? 0 : -1;
  }
  const std::vector<ExprId>* kids = nullptr;
  const bool is_sum = std::holds_alternative<node::Add>(d);
  if (is_sum) kids = &std::get<node::Add>(d).children;
  if (const auto* m = std::get_if<node::Mul>(&d)) kids = &m->children;
  if (!kids) return -1;
  // One positive term makes a sum of non-negative terms positive, hence max from 0. A product is
  // positive only if every factor is, hence min from 1.
  int out = is_sum ? 0 : 1;
  for (ExprId c : *kids) {
    const int k = sign_fact(c, pool);
    if (k < 0) return -1;
    out = is_sum ? std::max(out, k) : std::min(out, k);
  }
  return out;
}

}  // namespace

// An upper bound of the degree in s of every polynomial met when the
// expression is brought over one denominator; saturates instead of overflowing.
// Nodes that are no part of a rational function count 0: partial fractions
// refuse them with their own text.
uint64_t rational_degree_bound(ExprId e, ExprId s, const ExprPool& pool) {
  if (e == s) return 1;
  if (free_of(e, s, pool)) return 0;
  const ExprData& d = pool.node(e);
  uint64_t total = 0;
  if (const auto* sum = std::get_if<node::Add>(&d)) {
    // Terms add up instead of taking the maximum because a common denominator multiplies the
    // separate ones: 1/(s + 1) + 1/(s + 2) gives 2, the degree of (s + 1)(s + 2).
    for (ExprId c : sum->children) total = saturating_add(total, rational_degree_bound(c, s, pool));
    return total;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) total = saturating_add(total, rational_degree_bound(c, s, pool));
    return total;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!k) return 0;
    // The magnitude counts for either sign, since a negative power puts the same degree in the
    // denominator: (s² + 1)^(−3) gives 3·2 = 6.
    const mpz_class mag = abs(k->value.inner);
    if (!mag.fits_ulong_p()) return kSaturated;
    return saturating_mul(mag.get_ui(), rational_degree_bound(p->base, s, pool));
  }
  return 0;
}

// A number (no symbol but pi) by the sign decider, refined as far as its cap:
// √2 − 1.41421356237309504880168872420969807856 is 10⁻³⁹ above 0.
bool known_positive(ExprId a, ExprPool& pool) {
  // The structural reading is tried first; the decider runs only for numbers it leaves open, such
  // as a sum with a negative term.
  if (sign_fact(a, pool) == 1) return true;
  return is_number_constant(a, pool) && decided_sign(a, pool) == 1;
}

bool known_nonnegative(ExprId a, ExprPool& pool) {
  if (sign_fact(a, pool) >= 0) return true;
  const std::optional<int> s = is_number_constant(a, pool) ? decided_sign(a, pool) : std::nullopt;
  return s && *s >= 0;
}

ExprId one_expr(ExprPool& pool) { return pool.integer_i64(1); }
ExprId neg_expr(ExprId a, ExprPool& pool) { return pool.mul({pool.integer_i64(-1), a}); }
ExprId recip_expr(ExprId a, ExprPool& pool) { return pool.pow(a, pool.integer_i64(-1)); }

std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool) {
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) return m->children;
  return {e};
}

std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  if (const auto* a = std::get_if<node::Add>(&pool.node(e))) return a->children;
  return {e};
}

bool is_symbol(ExprId e, const ExprPool& pool) { return std::holds_alternative<node::Symbol>(pool.node(e)); }

bool is_integer(ExprId e, long v, const ExprPool& pool) {
  const auto* k = std::get_if<node::Integer>(&pool.node(e));
  return k && k->value.inner == v;
}

FactorSplit split_free_factors(const std::vector<ExprId>& factors, ExprId v, const ExprPool& pool) {
  FactorSplit out;
  for (ExprId f : factors) (free_of(f, v, pool) ? out.free : out.dependent).push_back(f);
  return out;
}

ExprId product_except(const std::vector<ExprId>& factors, size_t i, ExprPool& pool) {
  // Removal goes by position, not by value, so an equal factor elsewhere in the list stays.
  std::vector<ExprId> rest;
  for (size_t j = 0; j < factors.size(); ++j)
    if (j != i) rest.push_back(factors[j]);
  if (rest.empty()) return one_expr(pool);
  if (rest.size() == 1) return rest[0];
  return pool.mul(std::move(rest));
}

std::optional<ExprId> coefficient_of_factor(ExprId e, ExprId key, ExprId v, ExprPool& pool) {
  if (e == key) return one_expr(pool);
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return std::nullopt;
  // A copy, so that product_except can add nodes to the pool while the loop holds no reference
  // into a node.
  const std::vector<ExprId> fs = m->children;
  for (size_t i = 0; i < fs.size(); ++i) {
    if (fs[i] != key) continue;
    // The other factors must not contain v, or the result would be no coefficient: with key x² and
    // v = x, 3·x² gives 3 while x²·sin(x) gives nothing.
    for (size_t j = 0; j < fs.size(); ++j)
      if (j != i && !free_of(fs[j], v, pool)) return std::nullopt;
    return product_except(fs, i, pool);
  }
  return std::nullopt;
}

std::optional<Affine> linear_monomial_in(ExprId t, ExprId n, ExprPool& pool) {
  if (t == n) return Affine{one_expr(pool), pool.integer_i64(0)};
  if (free_of(t, n, pool)) return Affine{pool.integer_i64(0), t};
  const auto* m = std::get_if<node::Mul>(&pool.node(t));
  if (!m) return std::nullopt;
  const std::vector<ExprId> fs = m->children;
  for (size_t i = 0; i < fs.size(); ++i) {
    // Only n itself counts as the factor, so n² and 2·(n + 1) are not linear monomials here.
    if (fs[i] != n) continue;
    for (size_t j = 0; j < fs.size(); ++j)
      if (j != i && !free_of(fs[j], n, pool)) return std::nullopt;
    return Affine{product_except(fs, i, pool), pool.integer_i64(0)};
  }
  return std::nullopt;
}

std::optional<Affine> affine_in(ExprId arg, ExprId n, ExprPool& pool) {
  if (arg == n) return Affine{one_expr(pool), pool.integer_i64(0)};
  if (free_of(arg, n, pool)) return Affine{pool.integer_i64(0), arg};
  if (const auto* s = std::get_if<node::Add>(&pool.node(arg))) {
    const std::vector<ExprId> terms = s->children;
    std::vector<ExprId> coefficients, offsets;
    for (ExprId t : terms) {
      if (free_of(t, n, pool)) {
        offsets.push_back(t);
        continue;
      }
      auto lm = linear_monomial_in(t, n, pool);
      if (!lm || !is_integer(lm->offset, 0, pool)) return std::nullopt;
      coefficients.push_back(lm->coefficient);
    }
    // For 2·n + a·n + 3 this gives the coefficient 2 + a and the offset 3. Without n-free terms
    // the offset is 0.
    return Affine{sum_or_single(std::move(coefficients), pool), sum_or_single(std::move(offsets), pool)};
  }
  if (std::holds_alternative<node::Mul>(pool.node(arg))) {
    auto lm = linear_monomial_in(arg, n, pool);
    if (!lm || !is_integer(lm->offset, 0, pool)) return std::nullopt;
    return Affine{lm->coefficient, pool.integer_i64(0)};
  }
  return std::nullopt;
}

}  // namespace quorvane
