#include "simplify/vanishing.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Sums, products, powers and calls are looked into this many levels; below
// that a node is left to the simplifiers as a whole.
constexpr unsigned kStructuralDepth = 8;

bool zero_literal(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) == 0;
  if (const auto* f = std::get_if<node::Float>(&d)) return mpfr_zero_p(f->value.inner.get());
  return false;
}

bool positive_number(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) > 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) > 0;
  return false;
}

// Functions with f(0) = 0 (the simplifier leaves sin(√0) as it is).
bool zero_at_zero(std::string_view name) {
  static constexpr std::string_view kNames[] = {"sin", "tan", "sinh", "tanh", "asin", "atan", "asinh", "atanh", "sqrt",
                                                "cbrt"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

class ZeroTest {
 public:
  explicit ZeroTest(ExprPool& pool) : pool_(pool) {}

  bool vanishes(ExprId id, unsigned depth) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    budget_poll();
    const bool v = decide(id, depth);
    memo_.emplace(id, v);
    return v;
  }

 private:
  bool decide(ExprId id, unsigned depth) {
    const NodeKind k = pool_.kind(id);
    if (k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float)
      return zero_literal(pool_, id);
    if (depth < kStructuralDepth && by_parts(id, depth)) return true;
    // A constant is decided exactly where it can be evaluated.
    if (auto v = eval_exact(id, pool_, {}); v && *v == 0) return true;
    const ExprId s = simplify(id, pool_).value;
    if (zero_literal(pool_, s)) return true;
    if (s != id && depth < kStructuralDepth && by_parts(s, depth)) return true;
    // Over one common denominator reduced by the polynomial gcd (the expansion is
    // capped by the polynomial size limits), with whatever is not rational in the
    // free symbols read as an opaque generator.
    if (auto c = cancel(pool_, s, sorted_free_symbols(pool_, s)); c && zero_literal(pool_, *c)) return true;
    // Identities the default rules leave alone: sin² + cos² = 1, log(exp(u)) = u.
    return zero_literal(pool_, simplify_trig_normal_form(s, pool_).value) ||
           zero_literal(pool_, simplify_log_exp(s, pool_, {}).value);
  }

  // A sum of vanishing terms, a product with a vanishing factor, a positive
  // power of a vanishing base, f(vanishing) for f(0) = 0.
  bool by_parts(ExprId id, unsigned depth) {
    const ExprData& d = pool_.node(id);
    if (const auto* a = std::get_if<node::Add>(&d)) {
      const std::vector<ExprId> terms = a->children;
      return std::all_of(terms.begin(), terms.end(), [&](ExprId t) { return vanishes(t, depth + 1); });
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      const std::vector<ExprId> factors = m->children;
      return std::any_of(factors.begin(), factors.end(), [&](ExprId f) { return vanishes(f, depth + 1); });
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const node::Pow pw = *p;
      return positive_number(pool_, pw.exp) && vanishes(pw.base, depth + 1);
    }
    if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && zero_at_zero(f->name)) {
      const ExprId arg = f->args[0];
      return vanishes(arg, depth + 1);
    }
    return false;
  }

  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> memo_;
};

}  // namespace

bool vanishes_identically(ExprId id, ExprPool& pool) { return ZeroTest(pool).vanishes(id, 0); }

}  // namespace quorvane
