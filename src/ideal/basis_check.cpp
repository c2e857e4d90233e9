/*
 * Tests a candidate basis by reducing its S-pairs and then the inputs against it, stopping at the
 * first non-zero remainder. A false result is a verdict, while an error means a reduction could
 * not be finished and leaves the question open.
 */
#include "ideal/basis_check.hpp"

#include "ideal/buchberger.hpp"

namespace quorvane::ideal {

std::expected<bool, GbFailure> is_basis_holding(const std::vector<ZPoly>& g, const std::vector<ZPoly>& inputs,
                                                const Ring& r) {
  ReducerSet set(r);
  for (const ZPoly& p : g) set.add(&p);
  std::vector<Exponents> lm;
  std::vector<uint64_t> sugar;
  std::vector<CriticalPair> pairs;
  for (size_t j = 0; j < g.size(); ++j) {
    lm.push_back(r.exponents(g[j].lm()));
    // With sugar 0 the excess is 0, so a pair's sugar is just its lcm degree; this affects the
    // order of pairs, not the verdict.
    sugar.push_back(0);
    update_pairs(lm, sugar, pairs, j);
  }
  make_pair_heap(pairs, r.order);
  while (!pairs.empty()) {
    const CriticalPair pair = pop_pair(pairs, r.order);
    auto s = s_poly(g[pair.i], g[pair.j], r);
    if (!s) return std::unexpected(s.error());
    auto h = reduce_full(std::move(*s), set, r, nullptr, ReducerChoice::Shortest);
    if (!h) return std::unexpected(h.error());
    if (!h->is_zero()) return false;
  }
  for (const ZPoly& f : inputs) {
    // The reduction consumes its argument, so it gets a copy and the caller's inputs stay intact.
    auto h = reduce_full(copy(f), set, r, nullptr, ReducerChoice::Shortest);
    if (!h) return std::unexpected(h.error());
    if (!h->is_zero()) return false;
  }
  return true;
}

}  // namespace quorvane::ideal
