/*
 * Looks for a contradiction by collecting, for each real symbol, the tightest bounds and the
 * excluded values that a conjunction states. An explicit stack flattens nested Ands, and each
 * usable comparison narrows its symbol's interval. Declared domains are added last, then one empty
 * interval refutes the whole formula.
 */
#include "simplify/satisfiability.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <vector>

#include "simplify/node_tests.hpp"

namespace quorvane {

namespace {

struct Bound {
  mpq_class value;
  bool strict;
};

// What the conjunction says about one symbol.
struct SymbolConstraints {
  std::optional<Bound> lower, upper;
  std::vector<mpq_class> excluded;

  // At equal values the strict bound wins: x ≥ 2 and x > 2 leave x > 2 in either order.
  void raise_lower(const mpq_class& v, bool strict) {
    if (!lower || v > lower->value || (v == lower->value && strict)) lower = Bound{v, strict};
  }
  void lower_upper(const mpq_class& v, bool strict) {
    if (!upper || v < upper->value || (v == upper->value && strict)) upper = Bound{v, strict};
  }
  // Bounds that cross leave nothing, as do bounds meeting at a strict or excluded value. In a
  // wider interval, finitely many exclusions cannot use up the reals, so they are not consulted.
  bool empty() const {
    if (lower && upper) {
      if (lower->value > upper->value) return true;
      if (lower->value == upper->value) {
        if (lower->strict || upper->strict) return true;
        for (const mpq_class& e : excluded)
          if (e == lower->value) return true;
      }
    }
    return false;
  }
};

bool is_real_symbol(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.node(id));
  return s && s->domain != Domain::Complex;
}

}  // namespace

RefineVerdict check_refinement_consistency(ExprId formula, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, SymbolConstraints> by_symbol;
  std::vector<ExprId> stack{formula};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    const auto* p = std::get_if<node::Predicate>(&pool.node(cur));
    // Skipping a conjunct only weakens the constraints, so an Unsatisfiable verdict still holds.
    if (!p) continue;
    if (p->kind == PredicateKind::False) return RefineVerdict::Unsatisfiable;
    if (p->kind == PredicateKind::And) {
      stack.insert(stack.end(), p->args.begin(), p->args.end());
      continue;
    }
    if (p->args.size() != 2) continue;
    // Normalise to "symbol op number".
    ExprId a = p->args[0], b = p->args[1];
    PredicateKind k = p->kind;
    // Swapping the sides mirrors the order: 3 < x becomes x > 3. Eq and Ne are symmetric and keep
    // their kind.
    if (!is_real_symbol(pool, a)) {
      std::swap(a, b);
      switch (k) {
        case PredicateKind::Lt: k = PredicateKind::Gt; break;
        case PredicateKind::Le: k = PredicateKind::Ge; break;
        case PredicateKind::Gt: k = PredicateKind::Lt; break;
        case PredicateKind::Ge: k = PredicateKind::Le; break;
        default: break;
      }
    }
    auto v = exact_value(pool, b);
    if (!is_real_symbol(pool, a) || !v) continue;
    SymbolConstraints& c = by_symbol[a];
    switch (k) {
      case PredicateKind::Lt: c.lower_upper(*v, true); break;
      case PredicateKind::Le: c.lower_upper(*v, false); break;
      case PredicateKind::Gt: c.raise_lower(*v, true); break;
      case PredicateKind::Ge: c.raise_lower(*v, false); break;
      case PredicateKind::Eq:
        c.raise_lower(*v, false);
        c.lower_upper(*v, false);
        break;
      case PredicateKind::Ne: c.excluded.push_back(*v); break;
      default: break;
    }
  }
  // Domains count only for symbols met in a usable comparison. With x declared positive, x ≤ 0
  // gives a strict lower bound meeting the upper bound at 0, hence empty.
  for (auto& [sym, c] : by_symbol) {
    Domain d = std::get<node::Symbol>(pool.node(sym)).domain;
    if (d == Domain::Positive) c.raise_lower(0, true);
    if (d == Domain::NonNegative) c.raise_lower(0, false);
    if (d == Domain::NonZero) c.excluded.push_back(0);
    if (c.empty()) return RefineVerdict::Unsatisfiable;
  }
  return RefineVerdict::Undecided;
}

}  // namespace quorvane
