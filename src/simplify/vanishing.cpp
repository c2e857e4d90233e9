#include "simplify/vanishing.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "simplify/algebraic_zero.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/half_turn_shifts.hpp"

namespace quorvane {

namespace {

// Sums, products, powers and calls are read this many levels deep.
constexpr unsigned kPartsDepth = 16;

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

// Terms of the full expansion, saturating at cap + 1: the expanding normal
// form distributes every product and integer power, and each rewrite is capped
// alone, so nested sums and powers can still grow past memory and time.
uint64_t expanded_terms(const ExprPool& pool, ExprId id, uint64_t cap, absl::flat_hash_map<ExprId, uint64_t>& memo) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  budget_poll();
  auto mul = [&](uint64_t a, uint64_t b) { return a != 0 && b > cap / a ? cap + 1 : std::min(a * b, cap + 1); };
  uint64_t n = 1;
  const ExprData& d = pool.node(id);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    n = 0;
    for (ExprId t : std::vector<ExprId>(a->children)) n = std::min(n + expanded_terms(pool, t, cap, memo), cap + 1);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId f : std::vector<ExprId>(m->children)) n = mul(n, expanded_terms(pool, f, cap, memo));
  } else if (const auto* p = std::get_if<node::Pow>(&d); p && pool.kind(p->exp) == NodeKind::Integer) {
    const node::Pow pw = *p;
    const uint64_t b = expanded_terms(pool, pw.base, cap, memo);
    const mpz_class e = std::get<node::Integer>(pool.node(pw.exp)).value.inner;
    if (b > 1 && e > 64) n = cap + 1;
    else if (b > 1)
      for (long k = e.get_si(); k > 0; --k) n = mul(n, b);
  }
  memo.emplace(id, n);
  return n;
}

// Past this many terms the expanding normal form is not tried: the zero test
// then answers "not shown to vanish" instead of running without bound.
constexpr uint64_t kMaxNormalFormTerms = 4096;

bool expansion_within_cap(const ExprPool& pool, ExprId id) {
  absl::flat_hash_map<ExprId, uint64_t> memo;
  return expanded_terms(pool, id, kMaxNormalFormTerms, memo) <= kMaxNormalFormTerms;
}

}  // namespace

bool VanishingTest::by_parts(ExprId id, unsigned depth) {
  if (auto it = parts_memo_.find(id); it != parts_memo_.end()) return it->second;
  budget_poll();
  bool zero = zero_literal(pool_, id);
  const ExprData& d = pool_.node(id);
  const NodeKind k = kind_of(d);
  if (!zero && depth < kPartsDepth) {
    if (const auto* a = std::get_if<node::Add>(&d)) {
      const std::vector<ExprId> terms = a->children;
      zero = std::all_of(terms.begin(), terms.end(), [&](ExprId t) { return by_parts(t, depth + 1); });
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      const std::vector<ExprId> factors = m->children;
      zero = std::any_of(factors.begin(), factors.end(), [&](ExprId f) { return by_parts(f, depth + 1); });
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      const node::Pow pw = *p;
      zero = positive_number(pool_, pw.exp) && by_parts(pw.base, depth + 1);
    } else if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && zero_at_zero(f->name)) {
      const ExprId arg = f->args[0];
      zero = by_parts(arg, depth + 1);
    }
  }
  // A constant is decided exactly where it can be evaluated, where its
  // radicals of rational numbers cancel, or where it is an algebraic number.
  if (!zero && k != NodeKind::Symbol && k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float)
    if (auto v = eval_exact(id, pool_, {}); v && *v == 0) zero = true;
  if (!zero && k == NodeKind::Add)
    zero = algebraic_constant_is_zero(id, pool_).value_or(false);
  parts_memo_.emplace(id, zero);
  return zero;
}

bool VanishingTest::operator()(ExprId id) {
  if (auto it = memo_.find(id); it != memo_.end()) return it->second;
  const NodeKind k = pool_.kind(id);
  bool zero = by_parts(id, 0);
  if (!zero && k != NodeKind::Symbol && k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float) {
    const ExprId s = simplify(id, pool_).value;
    zero = by_parts(s, 0);
    // Over one common denominator reduced by the polynomial gcd (the expansion is
    // capped by the polynomial size limits), with whatever is not rational in the
    // free symbols read as an opaque generator.
    if (!zero)
      if (auto c = cancel(pool_, s, sorted_free_symbols(pool_, s))) zero = by_parts(*c, 0);
    // Identities the default rules leave alone: sin² + cos² = 1, log(exp(u)) = u.
    if (!zero && expansion_within_cap(pool_, s)) zero = by_parts(simplify_trig_normal_form(s, pool_).value, 0);
    if (!zero) zero = by_parts(simplify_log_exp(s, pool_, {}).value, 0);
    // Shifts by multiples of π/2 taken out of sin, cos and tan (sin(u + π) +
    // sin u), the result asked again as a whole.
    if (!zero && shift_depth_ < kMaxShiftPasses) {
      const ExprId unshifted = without_half_turn_shifts(s, pool_);
      if (unshifted != s) {
        ++shift_depth_;
        zero = (*this)(unshifted);
        --shift_depth_;
      }
    }
  }
  memo_.emplace(id, zero);
  return zero;
}

bool vanishes_identically(ExprId id, ExprPool& pool) { return VanishingTest(pool)(id); }

}  // namespace quorvane
