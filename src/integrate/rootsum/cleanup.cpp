/*
 * Rewrites an expression bottom-up under one of two sets of rules. The shared walker visits the
 * children, hands them to the rules' sum, product, power or call function, and remembers the
 * result per node. One rule set turns powers of square roots into powers of the radicand; the
 * other carries constant factors as elements of a tower of square roots, so that like terms can be
 * added exactly. The passes are independent, and the caller chooses which to run.
 */
#include "integrate/rootsum/cleanup.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "integrate/rootsum/radical_field.hpp"
#include "kernel/head.hpp"

namespace quorvane {

namespace {

// A bottom-up rebuild of sums, products, powers and calls, each distinct node
// once; `rebuild` sees the node with its children already rewritten.
template <class Rebuild>
struct Rewrite {
  ExprPool& pool;
  Rebuild rebuild;
  // When false, exponents are passed on as they stand, while bases are still rewritten.
  bool enter_exponents;
  absl::flat_hash_map<ExprId, ExprId> memo{};

  ExprId walk(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    // Node kinds without a case below, such as numbers and symbols, stay as they are.
    ExprId r = e;
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: {
        std::vector<ExprId> c = std::get<node::Add>(n).children;
        for (ExprId& v : c) v = walk(v);
        r = rebuild.sum(std::move(c), pool);
        break;
      }
      case NodeKind::Mul: {
        std::vector<ExprId> c = std::get<node::Mul>(n).children;
        for (ExprId& v : c) v = walk(v);
        r = rebuild.product(std::move(c), pool);
        break;
      }
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        const ExprId b = walk(base);
        const ExprId t = enter_exponents ? walk(exp) : exp;
        r = rebuild.power(b, t, pool);
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        std::vector<ExprId> args = f.args;
        for (ExprId& v : args) v = walk(v);
        r = rebuild.call(pool.func(f.name, std::move(args)), pool);
        break;
      }
      default: break;
    }
    memo.emplace(e, r);
    return r;
  }

  ExprId run(ExprId e) {
    // The walk recurses once per level, so an expression that is too deep is returned unchanged
    // instead of failing.
    if (!check_depth(pool.entry(e).depth)) return e;
    return walk(e);
  }
};

struct SqrtPowers {
  static ExprId sum(std::vector<ExprId> terms, ExprPool& pool) { return pool.add(std::move(terms)); }
  static ExprId product(std::vector<ExprId> factors, ExprPool& pool) { return pool.mul(std::move(factors)); }
  static ExprId call(ExprId c, ExprPool&) { return c; }
  static ExprId power(ExprId b, ExprId t, ExprPool& pool) {
    if (pool.head(b) == Head::sqrt && pool.kind(t) == NodeKind::Integer) {
      const auto& args = std::get<node::Func>(pool.node(b)).args;
      const BigInt& k = std::get<node::Integer>(pool.node(t)).value;
      if (args.size() == 1 && k.fits_i64()) {
        const int64_t n = k.to_i64();
        if (n >= 2 || n <= -2) {
          // ⌊n/2⌋, rounding down for negative n too.
          const int64_t half = n >= 0 ? n / 2 : -((-n + 1) / 2);
          const ExprId whole = pool.pow(args[0], pool.integer_i64(half));
          if (n % 2 == 0) return whole;
          return pool.mul({whole, b});
        }
      }
    }
    return pool.pow(b, t);
  }
};

// Sums collected by their non-constant parts, with coefficients reduced in
// the tower of square roots (numbers are its rational elements).
struct RadicalMultiples {
  // One tower serves the whole walk, so constants met in different terms can be added and
  // multiplied with each other.
  RadicalTower tower;

  // c·k for the constant c (nothing when there is none) and the other factors k.
  std::pair<std::optional<RadicalTower::Element>, std::vector<ExprId>> split(const std::vector<ExprId>& factors) {
    std::optional<RadicalTower::Element> c;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      auto v = tower.element(f);
      std::optional<RadicalTower::Element> product;
      if (v) product = c ? tower.mul(*c, *v) : v;
      // A factor the tower cannot represent, or whose product it declines, goes to the rest, so no
      // factor is lost. An unset c means no constant was found, which differs from an empty
      // element, the value zero.
      if (product) c = std::move(product);
      else rest.push_back(f);
    }
    return {std::move(c), std::move(rest)};
  }

  ExprId times(const RadicalTower::Element& c, std::vector<ExprId> rest, ExprPool& pool) {
    if (c.empty()) return pool.integer_i32(0);
    // An element maps products of roots to rational coefficients, with the empty product standing
    // for 1. The coefficient 1 is left out unless there is no other factor to return.
    const bool unit = c.size() == 1 && c.begin()->first.empty() && c.begin()->second == 1;
    if (!unit || rest.empty()) rest.insert(rest.begin(), tower.expression(c));
    return rest.size() == 1 ? rest.front() : pool.mul(std::move(rest));
  }

  ExprId sum(std::vector<ExprId> terms, ExprPool& pool) {
    absl::flat_hash_map<ExprId, RadicalTower::Element> coefficient;
    std::vector<ExprId> order;
    const ExprId one = pool.integer_i32(1);
    for (ExprId c : terms) {
      budget_poll();
      const bool product = pool.kind(c) == NodeKind::Mul;
      auto [value, rest] = split(product ? std::get<node::Mul>(pool.node(c)).children : std::vector<ExprId>{c});
      if (!value) value = RadicalTower::Element{{{}, mpq_class(1)}};
      // Sorting makes x·y and y·x share one key, so their coefficients meet.
      std::sort(rest.begin(), rest.end());
      const ExprId key = rest.empty() ? one : rest.size() == 1 ? rest.front() : pool.mul(std::move(rest));
      auto [it, fresh] = coefficient.try_emplace(key);
      // The first-seen order is kept separately because a hash map's iteration order is not fixed,
      // and the output's terms should not depend on it. For √2·x + y + 3·x the keys are x, y and
      // the result is (√2 + 3)·x + y.
      if (fresh) order.push_back(key);
      it->second = RadicalTower::add(it->second, *value);
    }
    std::vector<ExprId> out;
    for (ExprId key : order) {
      const auto& c = coefficient.at(key);
      // Terms that cancelled, as in √8·x − 2·√2·x, are dropped here.
      if (c.empty()) continue;
      out.push_back(key == one ? tower.expression(c) : times(c, {key}, pool));
    }
    if (out.empty()) return pool.integer_i32(0);
    if (out.size() == 1) return out.front();
    return pool.add(std::move(out));
  }

  ExprId product(std::vector<ExprId> factors, ExprPool& pool) {
    auto [value, rest] = split(factors);
    // split only reads the factors, so the list is still whole when no constant was found.
    if (!value) return pool.mul(std::move(factors));
    return times(*value, std::move(rest), pool);
  }

  ExprId power(ExprId b, ExprId t, ExprPool& pool) { return call(pool.pow(b, t), pool); }

  // A constant square root (or power) reduced.
  ExprId call(ExprId c, ExprPool&) {
    if (auto v = tower.element(c)) return tower.expression(*v);
    return c;
  }
};

}  // namespace

ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool) {
  return Rewrite<SqrtPowers>{pool, SqrtPowers{}, true}.run(e);
}

ExprId collect_radical_multiples(ExprId e, ExprPool& pool) {
  return Rewrite<RadicalMultiples>{pool, RadicalMultiples{RadicalTower(pool)}, false}.run(e);
}

}  // namespace quorvane
