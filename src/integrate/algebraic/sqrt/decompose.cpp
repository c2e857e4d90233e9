/*
 * Splits an integrand into a part free of one square root g and the coefficient of g, by carrying
 * pairs of expressions up the tree. decompose_sqrt_integrand starts a Decomposition, whose of()
 * settles the simple cases and the cache and hands the rest to compute(), which calls of() on the
 * operands and joins the pairs with sqrt_pair_mul and sqrt_pair_pow. collect_sqrt_generators finds
 * the candidates for g beforehand.
 */
#include "integrate/algebraic/sqrt/decompose.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

ExprId power(ExprId base, int64_t k, ExprPool& pool) {
  const ExprId exponent = pool.integer_i64(k);
  return pool.pow(base, exponent);
}

// One decomposition: a shared subterm is decomposed once.
struct Decomposition {
  // Matched by node id, so the same root held in a different node is not recognised as g.
  ExprId g;
  ExprId p;
  ExprPool& pool;
  // Both caches hold for this g and p only, so a Decomposition must not be reused with another
  // generator.
  absl::flat_hash_map<ExprId, bool> free_memo;
  absl::flat_hash_map<ExprId, std::optional<SqrtPair>> memo;

  std::optional<SqrtPair> of(ExprId e) {
    if (e == g) return SqrtPair{pool.integer_i32(0), pool.integer_i32(1)};
    // A subterm free of g is kept whole, whatever its form, so compute() sees only nodes that hold
    // g.
    if (is_free_of_rec(e, g, pool, free_memo)) return SqrtPair{e, pool.integer_i32(0)};
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<SqrtPair> r = compute(e);
    memo.emplace(e, r);
    return r;
  }

  std::optional<SqrtPair> compute(ExprId e) {
    const ExprData& node = pool.node(e);
    if (const auto* a = std::get_if<node::Add>(&node)) {
      // The children are copied before the recursion, which interns new nodes in the same pool, so
      // the loop does not depend on a reference into the pool staying valid.
      const std::vector<ExprId> terms = a->children;
      std::vector<ExprId> as, bs;
      for (ExprId t : terms) {
        auto u = of(t);
        if (!u) return std::nullopt;
        as.push_back(u->first);
        bs.push_back(u->second);
      }
      const ExprId sa = pool.add(std::move(as));
      const ExprId sb = pool.add(std::move(bs));
      return SqrtPair{sa, sb};
    }
    if (const auto* m = std::get_if<node::Mul>(&node)) {
      const std::vector<ExprId> factors = m->children;
      SqrtPair acc{pool.integer_i32(1), pool.integer_i32(0)};
      for (ExprId c : factors) {
        auto u = of(c);
        if (!u) return std::nullopt;
        acc = sqrt_pair_mul(acc, *u, p, pool);
      }
      return acc;
    }
    if (const auto* w = std::get_if<node::Pow>(&node)) {
      const ExprId base = w->base;
      const auto n = expr_as_i64(w->exp, pool, 8);
      if (!n) return std::nullopt;
      // Positive powers of g need no expansion and are therefore not bounded: g^4 gives (P², 0)
      // and g^5 gives (0, P²).
      if (base == g) {
        const ExprId zero = pool.integer_i32(0);
        if (*n == 0) return SqrtPair{pool.integer_i32(1), zero};
        if (*n > 0 && *n % 2 == 0) return SqrtPair{power(p, *n / 2, pool), zero};
        if (*n > 0) return SqrtPair{zero, power(p, (*n - 1) / 2, pool)};
        if (*n < -kMaxPairPower) return std::nullopt;
        // For g^(-3), the inverse of (0, 1) is (0, 1/P), whose cube is (0, P^(-2)).
        return sqrt_pair_pow(SqrtPair{zero, pool.integer_i32(1)}, *n, p, pool);
      }
      if (*n > kMaxPairPower || *n < -kMaxPairPower) return std::nullopt;
      auto u = of(base);
      if (!u) return std::nullopt;
      return sqrt_pair_pow(*u, *n, p, pool);
    }
    return std::nullopt;
  }
};

}  // namespace

std::vector<ExprId> collect_sqrt_generators(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (pool.kind(w->exp) == NodeKind::Rational) {
        out.push_back(id);
      } else {
        // The exponent is not visited, so a root that occurs only there is not collected.
        enter(w->base);
      }
    } else if (const auto* c = std::get_if<node::Func>(&d)) {
      if (pool.head(id) == Head::sqrt && c->args.size() == 1) {
        out.push_back(id);
      } else {
        for (ExprId a : c->args) enter(a);
      }
    } else if (const auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId t : a->children) enter(t);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId t : m->children) enter(t);
    }
    return false;
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<SqrtPair> decompose_sqrt_integrand(ExprId e, ExprId g, ExprId p, ExprPool& pool) {
  Decomposition d{g, p, pool, {}, {}};
  return d.of(e);
}

// (1 + g)(2 + g) gives (2 + P, 3): the product b·d·g² moves into the rational part as b·d·P.
SqrtPair sqrt_pair_mul(SqrtPair u, SqrtPair v, ExprId p, ExprPool& pool) {
  const auto [a, b] = u;
  const auto [c, d] = v;
  const ExprId ac = pool.mul({a, c});
  const ExprId bdp = pool.mul({b, d, p});
  const ExprId rational = pool.add({ac, bdp});
  const ExprId ad = pool.mul({a, d});
  const ExprId bc = pool.mul({b, c});
  const ExprId radical = pool.add({ad, bc});
  return {rational, radical};
}

// Works by repeated squaring: for n = 5 it squares u² to u⁴ and multiplies by u once more. A
// negative n is inverted once and then handled as a positive one. kMaxPairPower is not tested
// here, so callers must keep to it, as compute() does.
SqrtPair sqrt_pair_pow(SqrtPair u, int64_t n, ExprId p, ExprPool& pool) {
  if (n == 0) return {pool.integer_i32(1), pool.integer_i32(0)};
  if (n == 1) return u;
  if (n >= 2) {
    const SqrtPair h = sqrt_pair_pow(u, n / 2, p, pool);
    const SqrtPair s = sqrt_pair_mul(h, h, p, pool);
    return n % 2 ? sqrt_pair_mul(s, u, p, pool) : s;
  }
  const auto [a, b] = u;
  const ExprId minus_one = pool.integer_i32(-1);
  SqrtPair inverse;
  if (is_exact_zero(a, pool)) {
    // 1/(b·g) = g/(b·P).
    const ExprId bp = pool.mul({b, p});
    inverse = {a, power(bp, -1, pool)};
  } else {
    const ExprId a2 = power(a, 2, pool);
    const ExprId b2 = power(b, 2, pool);
    const ExprId b2p = pool.mul({b2, p});
    const ExprId neg_b2p = pool.mul({minus_one, b2p});
    // For u = (1, 1) the norm is 1 − P and the inverse is (1/(1 − P), −1/(1 − P)).
    const ExprId norm = pool.add({a2, neg_b2p});
    const ExprId inv_norm = power(norm, -1, pool);
    const ExprId ra = pool.mul({a, inv_norm});
    const ExprId rb = pool.mul({minus_one, b, inv_norm});
    inverse = {ra, rb};
  }
  // n ≥ −kMaxPairPower here, so −n does not overflow.
  return sqrt_pair_pow(inverse, -n, p, pool);
}

}  // namespace quorvane
