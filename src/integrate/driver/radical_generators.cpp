#include "integrate/driver/radical_generators.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <utility>

#include "integrate/base/dag_rebuild.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/driver/routing.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// sqrt(P) and sqrt(P)^k with k an integer: the generator and its power.
std::optional<std::pair<ExprId, mpz_class>> generator_power(ExprId e, const ExprPool& pool) {
  if (pool.head(e) == Head::sqrt) return std::pair{e, mpz_class(1)};
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w || pool.head(w->base) != Head::sqrt) return std::nullopt;
  const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
  if (!k) return std::nullopt;
  return std::pair{w->base, mpz_class(k->value.inner)};
}

ExprId generator_to(ExprId g, const mpz_class& k, ExprPool& pool) {
  if (k == 1) return g;
  const ExprId exponent = pool.integer(BigInt(k));
  return pool.pow(g, exponent);
}

// A base that is a root already (sqrt(P), P^(1/3)) makes a nested radical,
// a generator of its own: it is not folded into its radicand's.
bool is_root(ExprId e, const ExprPool& pool) {
  if (pool.head(e) == Head::sqrt || pool.head(e) == Head::cbrt) return true;
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  return w && pool.kind(w->exp) != NodeKind::Integer;
}

// The radicand of a root of any order: sqrt(P), cbrt(P), P^(p/q).
std::optional<ExprId> radicand(ExprId e, const ExprPool& pool) {
  if (const auto* c = std::get_if<node::Func>(&pool.node(e))) {
    if ((pool.head(e) == Head::sqrt || pool.head(e) == Head::cbrt) && c->args.size() == 1) return c->args[0];
    return std::nullopt;
  }
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (w && pool.kind(w->exp) == NodeKind::Rational) return w->base;
  return std::nullopt;
}

// A root of x inside the radicand of another, √(1 + √x): the substitution
// that removes the inner root is found for x^(1/2) and not for sqrt(x), so
// such integrands keep their spelling.
bool has_nested_roots(ExprId f, ExprId x, const ExprPool& pool) {
  return walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    if (auto p = radicand(e, pool); p && (contains_radical_of(*p, x, pool) || contains_cbrt(*p, x, pool))) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace

ExprId square_roots_as_one_generator(ExprId f, ExprId x, ExprPool& pool) {
  if (has_nested_roots(f, x, pool)) return f;
  absl::flat_hash_map<ExprId, ExprId> memo;
  auto at = [&](ExprId e) {
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    if (!w) return e;
    // (sqrt(P)^j)^k = sqrt(P)^(j·k) for integers j and k.
    if (const auto* k = std::get_if<node::Integer>(&pool.node(w->exp))) {
      const auto inner = generator_power(w->base, pool);
      if (!inner || pool.head(w->base) == Head::sqrt) return e;
      return generator_to(inner->first, inner->second * k->value.inner, pool);
    }
    // P^(k/2) = sqrt(P)^k for P depending on x.
    const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
    if (!q || q->value.inner.get_den() != 2 || is_free_of(w->base, x, pool) || is_root(w->base, pool)) return e;
    const ExprId g = pool.func("sqrt", {w->base});
    return generator_to(g, q->value.inner.get_num(), pool);
  };
  return rebuild_dag(f, pool, memo, at);
}

}  // namespace quorvane
