/*
 * Gathers the radicals with a nonconstant polynomial radicand, and reduces the list to a single
 * radical when all occurrences agree.
 */
#include "integrate/risch/radical/collect.hpp"

#include "integrate/risch/tower/radical.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out) {
  if (!check_depth(pool, e)) return;
  std::vector<QPoly> radicand;
  walk_radicals(e, pool, [&](int64_t n, ExprId base, ExprId node) {
    // Emptied for each occurrence, so back() below is the radicand just converted.
    radicand.clear();
    if (!push_nonconstant_qpoly(x, pool, base, radicand)) return false;
    out.push_back({uint64_t(n), std::move(radicand.back()), node});
    return true;
  });
}

std::optional<RadicalPair> collect_radicals(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<RadicalPair> all;
  collect_radical_pairs(e, x, pool, all);
  if (all.empty()) return std::nullopt;
  // Comparing with the first is enough: √x and x^(3/2) agree, √x and ∛x do not.
  for (const RadicalPair& r : all)
    if (!same_radical(r, all.front())) return std::nullopt;
  return all.front();
}

}  // namespace quorvane
