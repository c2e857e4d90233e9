#include "integrate/rootsum/cleanup.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "kernel/head.hpp"

namespace quorvane {

namespace {

std::optional<mpq_class> number_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (kind_of(n) == NodeKind::Integer) return mpq_class(std::get<node::Integer>(n).value.inner);
  if (kind_of(n) == NodeKind::Rational) return std::get<node::Rational>(n).value.inner;
  return std::nullopt;
}

// A bottom-up rebuild of sums, products, powers and calls, each distinct node
// once; `rebuild` sees the node with its children already rewritten.
template <class Rebuild>
struct Rewrite {
  ExprPool& pool;
  Rebuild rebuild;
  bool enter_exponents;
  absl::flat_hash_map<ExprId, ExprId> memo{};

  ExprId walk(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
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
        r = pool.mul(std::move(c));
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
        r = pool.func(f.name, std::move(args));
        break;
      }
      default: break;
    }
    memo.emplace(e, r);
    return r;
  }

  ExprId run(ExprId e) {
    if (!check_depth(pool.entry(e).depth)) return e;
    return walk(e);
  }
};

struct SqrtPowers {
  static ExprId sum(std::vector<ExprId> terms, ExprPool& pool) { return pool.add(std::move(terms)); }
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

struct RationalMultiples {
  static ExprId sum(std::vector<ExprId> terms, ExprPool& pool) {
    absl::flat_hash_map<ExprId, mpq_class> coefficient;
    std::vector<ExprId> order;
    const ExprId one = pool.integer_i32(1);
    for (ExprId c : terms) {
      budget_poll();
      mpq_class value(1);
      ExprId key = c;
      if (auto v = number_value(c, pool)) {
        value = *v;
        key = one;
      } else if (pool.kind(c) == NodeKind::Mul) {
        std::vector<ExprId> rest;
        for (ExprId f : std::get<node::Mul>(pool.node(c)).children) {
          if (auto v = number_value(f, pool)) value *= *v;
          else rest.push_back(f);
        }
        std::sort(rest.begin(), rest.end());
        key = rest.empty() ? one : rest.size() == 1 ? rest.front() : pool.mul(std::move(rest));
      }
      auto [it, fresh] = coefficient.try_emplace(key, 0);
      if (fresh) order.push_back(key);
      it->second += value;
    }
    std::vector<ExprId> out;
    for (ExprId key : order) {
      const mpq_class& c = coefficient.at(key);
      if (c == 0) continue;
      if (c == 1) {
        out.push_back(key);
        continue;
      }
      const ExprId factor = pool.from_rational(c);
      out.push_back(pool.mul({factor, key}));
    }
    if (out.empty()) return pool.integer_i32(0);
    if (out.size() == 1) return out.front();
    return pool.add(std::move(out));
  }
  static ExprId power(ExprId b, ExprId t, ExprPool& pool) { return pool.pow(b, t); }
};

}  // namespace

ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool) {
  return Rewrite<SqrtPowers>{pool, SqrtPowers{}, true}.run(e);
}

ExprId collect_rational_multiples(ExprId e, ExprPool& pool) {
  return Rewrite<RationalMultiples>{pool, RationalMultiples{}, false}.run(e);
}

}  // namespace quorvane
