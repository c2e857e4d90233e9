/*
 * Replaces sums over the roots of a polynomial inside an expression by the body written out at
 * each root. Both entry points first ask contains_rootsum whether there is work, then let Expander
 * rebuild the expression bottom-up, and tidy_expanded cleans the result. For one sum, expand_one
 * gets the roots from explicit_root_terms and root_term_sum adds up the body over each root or
 * pair. The entry points differ on failure: one gives up on the whole expression, the other leaves
 * that sum as it stands.
 */
#include "integrate/rootsum/postpass.hpp"

#include <absl/container/flat_hash_map.h>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "integrate/rootsum/expand.hpp"
#include "integrate/rootsum/cleanup.hpp"
#include "integrate/rootsum/complex.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The value may arrive as a raw, unsimplified product (r1 and r2 below), so this simplify folds
// the root and the body together in one go.
ExprId substitute_and_simplify(ExprId e, ExprId var, ExprId value, ExprPool& pool) {
  const ExprId s = subs(e, SubsMap{{var, value}}, pool);
  return simplify(s, pool).value;
}

// Σ body over the roots of one root term.
std::optional<ExprId> root_term_sum(const RootTerm& term, ExprId var, ExprId body, ExprPool& pool) {
  // The stored disc_sign, never the form of disc, picks the branch below.
  if (const auto* r = std::get_if<RootValue>(&term)) return substitute_and_simplify(body, var, r->value, pool);
  const auto& pair = std::get<QuadraticPair>(term);
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId mp = negate_structural(pair.p, pool);
  // Both roots are (−p ± √disc)/2: x² − 3x + 2 has p = −3 and disc = 1, giving r1 = 2 and r2 = 1.
  if (pair.disc_sign > 0) {
    const ExprId w = sqrt_expr(pair.disc, pool);
    const ExprId r1 = pool.mul({half, pool.add({mp, w})});
    const ExprId minus_w = negate_structural(w, pool);
    const ExprId r2 = pool.mul({half, pool.add({mp, minus_w})});
    const ExprId first = substitute_and_simplify(body, var, r1, pool);
    const ExprId second = substitute_and_simplify(body, var, r2, pool);
    return pool.add({first, second});
  }
  // A double root counts twice in the sum: x² − 2x + 1 gives 2·body(1).
  if (pair.disc_sign == 0) {
    const ExprId r = pool.mul({half, mp});
    const ExprId value = substitute_and_simplify(body, var, r, pool);
    return pool.mul({pool.integer_i32(2), value});
  }
  // re ± i·im with im = √(−disc)/2 > 0: the pair sums to 2·Re body(re + i·im).
  const ExprId re = simplify(pool.mul({half, mp}), pool).value;
  // disc is negative here, so its negation has a real root. For x² + 2x + 5, p = 2 and disc = −16
  // give re = −1, nd = 16 and im = 2.
  const ExprId nd = simplify(negate_structural(pair.disc, pool), pool).value;
  const ExprId im = simplify(pool.mul({half, sqrt_expr(nd, pool)}), pool).value;
  auto parts = complex_parts(body, var, re, im, pool);
  if (!parts) return std::nullopt;
  return pool.mul({pool.integer_i32(2), parts->first});
}

// All or nothing: if one root term fails, the terms already built are dropped, since a partial sum
// would have a different value.
std::optional<ExprId> expand_one(const node::RootSum& r, ExprPool& pool) {
  if (contains_rootsum(r.body, pool)) return std::nullopt;
  auto P = expr_to_qpoly(r.poly, r.var, pool);
  if (!P) return std::nullopt;
  // The trim is required, because explicit_root_terms refuses a polynomial with a zero leading
  // coefficient.
  auto terms = explicit_root_terms(qpoly_trimmed(std::move(*P)), pool);
  if (!terms) return std::nullopt;
  std::vector<ExprId> out;
  for (const RootTerm& t : *terms) {
    budget_poll();
    auto s = root_term_sum(t, r.var, r.body, pool);
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  // A constant polynomial has no roots, and the empty sum is 0.
  if (out.empty()) return pool.integer_i32(0);
  return pool.add(std::move(out));
}

// Rebuilds e with its RootSums expanded, each distinct node once.
struct Expander {
  ExprPool& pool;
  bool keep_unexpanded = false;  // a RootSum that cannot be expanded stays whole
  // Set only in keep_unexpanded mode; it tells the caller whether the rebuilt expression differs
  // by an expansion.
  bool expanded_any = false;
  // Failures are stored too, as an empty value, so a shared node that cannot be expanded is not
  // tried again.
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo{};

  // Works on its own copy of the children and stops at the first one that fails, which makes the
  // parent fail as well.
  std::optional<std::vector<ExprId>> all(std::vector<ExprId> children) {
    for (ExprId& c : children) {
      auto v = expand(c);
      if (!v) return std::nullopt;
      c = *v;
    }
    return children;
  }

  // The kinds rebuilt here must match those contains_rootsum enters. If that search went into a
  // further kind, expand_rootsums_in_result could report success with a RootSum still inside.
  std::optional<ExprId> expand_node(ExprId e) {
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: {
        auto c = all(std::get<node::Add>(n).children);
        if (!c) return std::nullopt;
        return pool.add(std::move(*c));
      }
      case NodeKind::Mul: {
        auto c = all(std::get<node::Mul>(n).children);
        if (!c) return std::nullopt;
        return pool.mul(std::move(*c));
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        auto c = all({p.base, p.exp});
        if (!c) return std::nullopt;
        return pool.pow((*c)[0], (*c)[1]);
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        auto c = all(f.args);
        if (!c) return std::nullopt;
        return pool.func(f.name, std::move(*c));
      }
      case NodeKind::RootSum: {
        // The body is not visited first, so a RootSum nested in it makes the outer one fail, and
        // in keep mode both stay whole.
        auto v = expand_one(std::get<node::RootSum>(n), pool);
        if (!keep_unexpanded) return v;
        if (!v) return e;
        expanded_any = true;
        // For a reader: 2·(c·log((x + r)² + s) + …) written as a sum, and
        // every logarithm's and arctangent's argument as an expanded
        // polynomial (log(x² + √2·x + 1)). The sum holds logarithms and
        // arctangents of polynomials only, so expanding it stays small.
        return simplify_expanded(*v, pool).value;
      }
      default: return e;
    }
  }

  std::optional<ExprId> expand(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    auto v = expand_node(e);
    memo.emplace(e, v);
    return v;
  }
};

}  // namespace

bool contains_rootsum(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& n, auto&& enter) {
    switch (kind_of(n)) {
      case NodeKind::RootSum: return true;
      case NodeKind::Add:
        for (ExprId c : std::get<node::Add>(n).children) enter(c);
        return false;
      case NodeKind::Mul:
        for (ExprId c : std::get<node::Mul>(n).children) enter(c);
        return false;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        enter(p.base);
        enter(p.exp);
        return false;
      }
      case NodeKind::Func:
        for (ExprId c : std::get<node::Func>(n).args) enter(c);
        return false;
      default: return false;
    }
  });
}

namespace {

// The expanded form simplified and tidied.
ExprId tidy_expanded(ExprId v, ExprPool& pool) {
  // Each of the two rewrites gets a simplified form and its output is simplified again, so neither
  // has to cope with what the step before left behind.
  ExprId out = simplify(v, pool).value;
  out = simplify(rewrite_sqrt_powers(out, pool), pool).value;
  out = simplify(collect_radical_multiples(out, pool), pool).value;
  // A simplification the budget stopped may have left its work half done.
  if (auto b = budget_spent()) throw BudgetExhausted(*b);
  return out;
}

}  // namespace

std::optional<ExprId> expand_rootsums_in_result(ExprId e, ExprPool& pool) {
  if (!contains_rootsum(e, pool)) return e;
  // Expander recurses once per level of the expression, so one that is too deep is turned away
  // before the recursion starts.
  if (!check_depth(pool.entry(e).depth)) return std::nullopt;
  auto v = Expander{pool}.expand(e);
  if (!v) return std::nullopt;
  return tidy_expanded(*v, pool);
}

ExprId expand_rootsums_where_possible(ExprId e, ExprPool& pool) {
  if (!contains_rootsum(e, pool) || !check_depth(pool.entry(e).depth)) return e;
  Expander expander{pool, true};
  // Never empty: with keep_unexpanded a RootSum yields itself or its expansion, leaves yield
  // themselves, and the other kinds fail only when a child does.
  const ExprId v = *expander.expand(e);
  // When nothing was expanded the original e goes back, untouched by the rebuild and the tidying.
  return expander.expanded_any ? tidy_expanded(v, pool) : e;
}

}  // namespace quorvane
