#include "definite/conditions/condition_parts.hpp"

#include <absl/container/flat_hash_set.h>

#include <vector>

#include "budget/budget.hpp"
#include "definite/base/enclosure.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// Polynomials in one parameter up to this degree are factored.
constexpr int64_t kMaxFactoredDegree = 12;

bool positive_factor(ExprId c, const ExprPool& pool) {
  return number_sign(pool, c).value_or(0) > 0 || sign_by_domains(pool, c).value_or(0) > 0;
}

// The one symbol of u other than pi; none when there are more or none.
std::optional<ExprId> lone_symbol(ExprId u, ExprPool& pool) {
  std::optional<ExprId> found;
  const ExprId pi = pi_symbol(pool);
  const bool more = walk_dag(u, pool, [&](ExprId e, const ExprData& n, auto&& enter) {
    if (std::holds_alternative<node::Symbol>(n)) {
      if (e == pi || found == e) return false;
      if (found) return true;
      found = e;
      return false;
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  return more ? std::nullopt : found;
}

// A polynomial u in one parameter p with the factors over Q that the domains
// show positive removed (a² − 1 is a − 1 for a > 0): u itself when none is.
ExprId without_positive_polynomial_factors(ExprId u, ExprPool& pool) {
  const std::optional<ExprId> p = lone_symbol(u, pool);
  if (!p) return u;
  // Only low degrees are factored: a higher degree read from the graph (each
  // shared node once) leaves u as it is before anything is multiplied out.
  if (as_one_polynomial(expansion_bound(pool, u, {*p}, true)).degrees[0] > double(kMaxFactoredDegree)) return u;
  auto pair = expr_to_qpoly_pair(u, *p, pool);
  if (!pair) return u;
  const QPoly den = qpoly_trimmed(pair->second);
  QPoly rest = qpoly_trimmed(pair->first);
  const int64_t degree = qpoly_degree(rest);
  if (qpoly_degree(den) != 0 || degree < 2 || degree > kMaxFactoredDegree) return u;
  std::vector<ExprId> kept;
  bool dropped = false;
  for (const auto& [factor, _] : qpoly_factor(rest)) {
    const ExprId e = rational_function_expr(factor, poly_one(), *p, pool);
    const bool positive = sign_by_domains(pool, e).value_or(0) > 0;
    while (qpoly_degree(rest) >= qpoly_degree(factor)) {
      auto [q, r] = qpoly_divrem(rest, factor);
      if (!qpoly_trimmed(r).empty()) break;
      rest = qpoly_trimmed(std::move(q));
      if (positive) dropped = true;
      else kept.push_back(e);
    }
  }
  // What is left is the constant that makes the factors monic.
  if (!dropped || qpoly_degree(rest) != 0) return u;
  if (sgn(rest[0] / den[0]) < 0) kept.push_back(pool.integer_i64(-1));
  if (kept.empty()) return pool.integer_i64(1);
  return kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
}

}  // namespace

ExprId without_positive_factors(ExprId u, ExprPool& pool) {
  if (std::holds_alternative<node::Add>(pool.node(u))) return without_positive_polynomial_factors(u, pool);
  const auto* m = std::get_if<node::Mul>(&pool.node(u));
  if (!m) return u;
  std::vector<ExprId> kept;
  for (ExprId c : m->children)
    if (!positive_factor(c, pool)) kept.push_back(c);
  if (kept.size() == m->children.size()) return u;
  if (kept.empty()) return pool.integer_i64(1);
  return kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
}

namespace {

// The parts below u, each (node, level) entered once and each part named
// once: the factors of a shared product are read once however many paths lead
// to them (sixty nested levels would otherwise be 2^33 paths).
class VanishingParts {
 public:
  VanishingParts(const ExprPool& pool, unsigned max_depth, const std::function<void(ExprId)>& part)
      : pool_(pool), max_depth_(max_depth), part_(part) {}

  void read(ExprId u, unsigned depth) {
    if (!entered_.insert({u, depth}).second) return;
    budget_poll();
    const ExprData& n = pool_.node(u);
    // exp and Γ never vanish.
    if (const auto* f = std::get_if<node::Func>(&n);
        f && f->args.size() == 1 && (pool_.head(u) == Head::exp || pool_.head(u) == Head::gamma))
      return;
    if (depth < max_depth_) {
      if (const auto* m = std::get_if<node::Mul>(&n)) {
        for (ExprId c : m->children) read(c, depth + 1);
        return;
      }
      if (const auto* p = std::get_if<node::Pow>(&n); p && number_sign(pool_, p->exp).value_or(0) > 0) {
        read(p->base, depth + 1);
        return;
      }
      if (const auto* f = std::get_if<node::Func>(&n);
          f && f->args.size() == 1 && (pool_.head(u) == Head::sqrt || pool_.head(u) == Head::abs)) {
        read(f->args[0], depth + 1);
        return;
      }
    }
    if (named_.insert(u).second) part_(u);
  }

 private:
  const ExprPool& pool_;
  unsigned max_depth_;
  const std::function<void(ExprId)>& part_;
  absl::flat_hash_set<std::pair<ExprId, unsigned>> entered_;
  absl::flat_hash_set<ExprId> named_;
};

}  // namespace

void for_each_vanishing_part(ExprId u, const ExprPool& pool, unsigned max_depth,
                             const std::function<void(ExprId)>& part) {
  VanishingParts(pool, max_depth, part).read(u, 0);
}

}  // namespace quorvane
