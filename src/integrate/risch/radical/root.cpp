/*
 * Decides by a gcd of exponents whether y^n − P stays irreducible, and fixes how an answer spells
 * the powers of y. The spelling is read off the first occurrence, and RadicalRoot::power then
 * applies it to every exponent.
 */
#include "integrate/risch/radical/root.hpp"

#include <numeric>

#include "integrate/rational/hermite.hpp"

namespace quorvane {

bool radical_absolutely_irreducible(uint64_t n, const QPoly& P) {
  const auto parts = squarefree_decomposition(qpoly_monic(P));
  if (!parts) return false;
  // Starts at n and can only shrink: for n = 4, P = x² goes 4 → 2 and is refused, while x²·(x +
  // 1)³ goes 4 → 2 → 1.
  uint64_t g = n;
  for (const SquarefreeFactor& d : *parts)
    if (qpoly_degree(d.factor) >= 1) g = std::gcd(g, d.multiplicity);
  return g == 1;
}

ExprId RadicalRoot::power(uint64_t i, ExprPool& pool) const {
  if (call) return i == 1 ? occurrence : pool.pow(occurrence, pool.integer_i64(int64_t(i)));
  return pool.pow(radicand, intern_rational_i64(pool, int64_t(i), int64_t(n)));
}

std::optional<RadicalRoot> radical_root(const std::vector<RadicalPair>& occurrences, const ExprPool& pool) {
  bool cube_call = false, power = false;
  for (const RadicalPair& r : occurrences) (pool.head(r.node) == Head::cbrt ? cube_call : power) = true;
  if (cube_call && power) return std::nullopt;
  const ExprId first = occurrences.front().node;
  const ExprData& d = pool.node(first);
  if (const auto* w = std::get_if<node::Pow>(&d)) return RadicalRoot{w->base, first, false, occurrences.front().n};
  return RadicalRoot{std::get<node::Func>(d).args[0], first, true, occurrences.front().n};
}

}  // namespace quorvane
