/*
 * Replaces constant subterms by the rationals they equal, working from the root down so that the
 * largest constant subterm is tried first. Folder.fold asks is_constant whether a term is free of
 * symbols, has rational_value look for its value, and otherwise descends into the operands and
 * rebuilds the term. Both walks memoise by node id, so shared subterms are handled once per call.
 */
#include "solver/constant_fold.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "simplify/entry_points.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

bool is_number(NodeKind k) { return k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float; }

struct Folder {
  ExprPool& pool;
  ExprId pi;
  absl::flat_hash_map<ExprId, bool> constant;  // free of symbols but pi, within the depth bound
  absl::flat_hash_map<ExprId, ExprId> folded;

  // A sum, product, power or function is constant when all its operands are; the loop stops at the
  // first that is not. The imaginary unit is a symbol other than pi, so a term holding it, even
  // i·i, does not count as constant.
  bool is_constant(ExprId e, uint64_t depth) {
    if (auto it = constant.find(e); it != constant.end()) return it->second;
    budget_poll();
    const NodeKind k = kind_of(pool.node(e));
    bool c = is_number(k) || e == pi;
    if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func) {
      c = depth < kMaxWalkDepth;
      for (ExprId kid : children(pool, e, Children::Operands))
        if (!c || !is_constant(kid, depth + 1)) {
          c = false;
          break;
        }
    }
    constant.emplace(e, c);
    return c;
  }

  // Exact evaluation first: it is cheap and caps the sizes it builds; the
  // simplifier knows the radicals exact evaluation does not.
  std::optional<ExprId> rational_value(ExprId e) {
    if (auto q = eval_rational_constant(e, pool)) return pool.from_rational(*q);
    // This guard must precede simplify, which could otherwise expand a small shared graph into a
    // huge number.
    if (!small_enough_to_simplify(e, pool)) return std::nullopt;
    const ExprId s = simplify(e, pool).value;
    const NodeKind k = kind_of(pool.node(s));
    if (k == NodeKind::Integer || k == NodeKind::Rational) return s;
    return std::nullopt;
  }

  ExprId fold(ExprId e, uint64_t depth) {
    if (auto it = folded.find(e); it != folded.end()) return it->second;
    budget_poll();
    const NodeKind k = kind_of(pool.node(e));
    ExprId out = e;
    if (is_number(k) || e == pi || depth >= kMaxWalkDepth) {
      out = e;
    } else if (is_constant(e, depth)) {
      // When no rational is found the whole term stays, and its operands are not folded
      // separately: √2 + √3·√3 is left as written.
      out = rational_value(e).value_or(e);
    } else if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func) {
      ChildList kids = children(pool, e, Children::Operands);
      bool changed = false;
      for (ExprId& kid : kids) {
        const ExprId f = fold(kid, depth + 1);
        changed = changed || f != kid;
        kid = f;
      }
      // Rebuilt only when an operand changed, so an untouched term keeps its id. In x·(√3·√3) the
      // inner product becomes 3 and the outer one is rebuilt from x and 3.
      if (changed) out = with_children(pool, e, kids, Children::Operands);
    }
    folded.emplace(e, out);
    return out;
  }
};

}  // namespace

// Counts a shared subterm at each use but walks it once, thanks to the memo. Starting from a leaf,
// repeatedly multiplying a term by itself gives 1, 3, 7, 15, 31, 63 nodes, all accepted; the next
// step would be 127 and is held at 65, which is refused. Holding the count there also keeps the
// sums from overflowing.
bool small_enough_to_simplify(ExprId expr, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, uint32_t> tree;  // saturating past the cap
  const auto count = [&](auto&& self, ExprId e) -> uint32_t {
    if (auto it = tree.find(e); it != tree.end()) return it->second;
    budget_poll();
    uint32_t n = 1;
    for (ExprId kid : children(pool, e, Children::Operands)) {
      if (n > kMaxSimplifiedTree) break;
      n = std::min(n + self(self, kid), kMaxSimplifiedTree + 1);
    }
    tree.emplace(e, n);
    return n;
  };
  return count(count, expr) <= kMaxSimplifiedTree;
}

ExprId fold_rational_constants(ExprId expr, ExprPool& pool) {
  Folder f{pool, pi_symbol(pool), {}, {}};
  return f.fold(expr, 0);
}

}  // namespace quorvane::solver
