#include "ideal/buchberger.hpp"

#include <algorithm>

namespace quorvane::ideal {

namespace {

thread_local EngineStats t_stats;

uint64_t excess(uint64_t sugar, const Exponents& lm) {
  const uint64_t d = total_degree(lm);
  return sugar > d ? sugar - d : 0;
}

bool coprime(const Exponents& a, const Exponents& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (a[k] != 0 && b[k] != 0) return false;
  return true;
}

bool divides_loose(const Exponents& a, const Exponents& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (a[k] > b[k]) return false;
  return true;
}

// The heap keeps the pair taken next at the front.
auto heap_less(MonomialOrder order) {
  return [order](const CriticalPair& a, const CriticalPair& b) { return pair_precedes(b, a, order); };
}

uint64_t poly_degree(const ZPoly& p, const Ring& r) {
  uint64_t d = 0;
  for (size_t i = 0; i < p.size(); ++i) d = std::max<uint64_t>(d, p.mon(r, i)[0]);
  return d;
}

}  // namespace

const EngineStats& last_engine_stats() { return t_stats; }
EngineStats& engine_stats_for_run() {
  t_stats = {};
  return t_stats;
}

bool pair_precedes(const CriticalPair& a, const CriticalPair& b, MonomialOrder order) {
  if (order == MonomialOrder::Lex)
    if (auto c = compare_monomials(order, a.lcm, b.lcm); c != 0) return c < 0;
  if (a.sugar != b.sugar) return a.sugar < b.sugar;
  if (a.lcm_degree != b.lcm_degree) return a.lcm_degree < b.lcm_degree;
  if (a.i != b.i) return a.i > b.i;
  return a.j > b.j;
}

void update_pairs(const std::vector<Exponents>& lm, const std::vector<uint64_t>& sugar,
                  std::vector<CriticalPair>& pairs, size_t j) {
  const uint64_t e_new = excess(sugar[j], lm[j]);
  struct Candidate {
    Exponents lcm;
    size_t i;
    bool coprime;
  };
  std::vector<Candidate> cand;
  // Listed from the newest partner down, so that of equal lcms the oldest partner's pair survives.
  for (size_t i = j; i-- > 0;) cand.push_back({exponents_lcm(lm[i], lm[j]), i, coprime(lm[i], lm[j])});
  // Gebauer–Möller on the new pairs: a pair goes when the lcm of a pending
  // candidate or of a kept one divides its lcm (of equal lcms one survives);
  // coprime pairs are kept through this step so that they eliminate their
  // equal-lcm companions, and dropped afterwards.
  std::vector<Candidate> kept;
  for (size_t c = 0; c < cand.size(); ++c) {
    auto divides_it = [&](const Candidate& d) { return divides_loose(d.lcm, cand[c].lcm); };
    const bool later = std::any_of(cand.begin() + std::ptrdiff_t(c) + 1, cand.end(), divides_it);
    if (cand[c].coprime || (!later && std::none_of(kept.begin(), kept.end(), divides_it))) kept.push_back(cand[c]);
  }
  std::erase_if(pairs, [&](const CriticalPair& p) {
    if (!divides_loose(lm[j], p.lcm)) return false;
    return exponents_lcm(lm[p.i], lm[j]) != p.lcm && exponents_lcm(lm[p.j], lm[j]) != p.lcm;
  });
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.i < b.i; });
  for (Candidate& c : kept) {
    if (c.coprime) continue;
    const uint64_t d = total_degree(c.lcm);
    pairs.push_back({std::move(c.lcm), c.i, j, d + std::max(excess(sugar[c.i], lm[c.i]), e_new), d});
  }
}

void make_pair_heap(std::vector<CriticalPair>& pairs, MonomialOrder order) {
  std::make_heap(pairs.begin(), pairs.end(), heap_less(order));
}

CriticalPair pop_pair(std::vector<CriticalPair>& pairs, MonomialOrder order) {
  std::pop_heap(pairs.begin(), pairs.end(), heap_less(order));
  CriticalPair p = std::move(pairs.back());
  pairs.pop_back();
  return p;
}

std::expected<std::vector<ZPoly>, GbFailure> reduce_basis(std::vector<ZPoly> g, const Ring& r) {
  std::vector<bool> drop(g.size(), false);
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t k = 0; k < g.size() && !drop[i]; ++k) {
      if (k == i || drop[k] || !r.divides(g[k].lm(), g[i].lm())) continue;
      // Of two equal leading monomials the earlier element goes.
      if (r.compare(g[k].lm(), g[i].lm()) != 0 || k > i) drop[i] = true;
    }
  std::vector<ZPoly> kept;
  for (size_t i = 0; i < g.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(g[i]));
  for (size_t i = 0; i < kept.size(); ++i) {
    ReducerSet others(r);
    for (size_t k = 0; k < kept.size(); ++k)
      if (k != i) others.add(&kept[k]);
    auto red = reduce_full(std::move(kept[i]), others, r);
    if (!red) return std::unexpected(red.error());
    make_primitive(*red);
    kept[i] = std::move(*red);
  }
  return kept;
}

std::expected<std::vector<GbPoly>, GbFailure> buchberger(std::vector<GbPoly> polys, MonomialOrder order) {
  EngineStats& stats = engine_stats_for_run();
  std::vector<GbPoly> inputs;
  for (GbPoly& p : polys)
    if (!p.is_zero()) inputs.push_back(std::move(p));
  if (inputs.empty()) return std::vector<GbPoly>{};
  const Ring r{inputs.front().n_vars, order};
  std::vector<ZPoly> g;
  std::vector<Exponents> lm;
  std::vector<uint64_t> sugar;
  std::vector<CriticalPair> pairs;
  std::vector<bool> redundant;
  auto append = [&](ZPoly p, uint64_t p_sugar) {
    make_primitive(p);
    // An element whose leading monomial another live one divides is redundant
    // as a reducer (only inputs can be divided by an older element).
    bool covered = false;
    for (size_t k = 0; k < g.size(); ++k) {
      if (redundant[k]) continue;
      if (r.divides(g[k].lm(), p.lm()) && r.compare(g[k].lm(), p.lm()) != 0) covered = true;
      else if (r.divides(p.lm(), g[k].lm())) redundant[k] = true;
    }
    redundant.push_back(covered);
    lm.push_back(r.exponents(p.lm()));
    sugar.push_back(std::max(p_sugar, poly_degree(p, r)));
    g.push_back(std::move(p));
    update_pairs(lm, sugar, pairs, g.size() - 1);
  };
  // Keeps the live elements tail-reduced by a new one, so that later reductions
  // run against small reducers (leading monomials, hence pairs, are unchanged).
  auto retail = [&](size_t fresh) -> std::expected<void, GbFailure> {
    const uint64_t mask = r.divmask(g[fresh].lm());
    for (size_t k = 0; k < fresh; ++k) {
      if (redundant[k]) continue;
      bool touched = false;
      for (size_t t = 1; t < g[k].size() && !touched; ++t)
        touched = (r.divmask(g[k].mon(r, t)) & mask) == mask && r.divides(g[fresh].lm(), g[k].mon(r, t));
      if (!touched) continue;
      ReducerSet others(r);
      for (size_t j = 0; j < g.size(); ++j)
        if (j != k && !redundant[j]) others.add(&g[j]);
      auto red = reduce_full(copy(g[k]), others, r, nullptr, ReducerChoice::Shortest);
      if (!red) return std::unexpected(red.error());
      make_primitive(*red);
      g[k] = std::move(*red);
    }
    return {};
  };
  for (const GbPoly& p : inputs) append(to_zpoly(p, r), 0);
  make_pair_heap(pairs, order);
  while (!pairs.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    const CriticalPair pair = pop_pair(pairs, order);
    auto s = s_poly(g[pair.i], g[pair.j], r);
    if (!s) return std::unexpected(s.error());
    // Elements whose leading monomial a later one divides are left out of the
    // reducers: any subset gives a valid reduction, and the redundant ones carry
    // the largest coefficients.
    ReducerSet set(r);
    for (size_t k = 0; k < g.size(); ++k)
      if (!redundant[k]) set.add(&g[k]);
    auto h = reduce_full(std::move(*s), set, r, nullptr, ReducerChoice::Shortest);
    if (!h) return std::unexpected(h.error());
    ++stats.pairs_reduced;
    if (h->is_zero()) {
      ++stats.zero_reductions;
      continue;
    }
    if (g.size() >= kMaxBasisSize) return std::unexpected(cap_exhausted(kMaxBasisSize, g.size() + 1));
    append(std::move(*h), pair.sugar);
    if (auto t = retail(g.size() - 1); !t) return std::unexpected(t.error());
    make_pair_heap(pairs, order);
  }
  auto reduced = reduce_basis(std::move(g), r);
  if (!reduced) return std::unexpected(reduced.error());
  std::vector<GbPoly> out;
  out.reserve(reduced->size());
  for (const ZPoly& p : *reduced) out.push_back(to_monic_gbpoly(p, r));
  return out;
}

std::expected<GroebnerBasis, GbFailure> from_buchberger(std::vector<GbPoly> polys, MonomialOrder order) {
  auto b = buchberger(std::move(polys), order);
  if (!b) return std::unexpected(b.error());
  return GroebnerBasis{std::move(*b), order};
}

}  // namespace quorvane::ideal
