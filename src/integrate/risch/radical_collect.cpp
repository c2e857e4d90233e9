/*
 * Gathers the radicals of non-constant polynomials in x from an expression and, on request,
 * reduces them to a single representative. Finding none and finding several different ones both
 * give an empty result.
 */
#include "integrate/risch/radical_collect.hpp"

#include "integrate/risch/tower_radical.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// P when e is a polynomial of degree at least 1 in x.
std::optional<QPoly> radicand(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = expr_to_qpoly(e, x, pool);
  if (!p) return std::nullopt;
  QPoly t = qpoly_trimmed(std::move(*p));
  // The degree is read after trimming, so a constant radicand as in sqrt(3) is not collected.
  if (qpoly_degree(t) < 1) return std::nullopt;
  return t;
}

}  // namespace

void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out) {
  // Past the depth limit nothing is appended, which a caller cannot tell from an expression
  // without radicals.
  if (!check_depth(pool, e)) return;
  walk_radicals(e, pool, [&](int64_t n, ExprId base, ExprId node) {
    auto p = radicand(base, x, pool);
    if (!p) return false;
    out.push_back({uint64_t(n), std::move(*p), node});
    return true;
  });
}

std::optional<RadicalPair> collect_radicals(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<RadicalPair> all;
  collect_radical_pairs(e, x, pool, all);
  if (all.empty()) return std::nullopt;
  for (const RadicalPair& r : all)
    if (!same_radical(r, all.front())) return std::nullopt;
  return all.front();
}

}  // namespace quorvane
