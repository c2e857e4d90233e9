#pragma once
// The Buchberger loop over one coefficient domain: the integers (fraction-free,
// exact over Q) or a prime field (the images of the modular route). Both runs
// take the same pairs and the same reducers, so that a lucky prime reproduces
// the leading monomials of the exact run in the same insertion order.
//
// A domain D provides: `using Poly`; `ring()`; `normalize(Poly&)` (primitive
// or monic); `copy`; `s_poly(f, g)`; `reduce(p, reducers, choice)` (full
// reduction, polling the budget); `swelled(p)`, whether a new element's
// coefficients passed the domain's ceiling.
#include <algorithm>
#include <expected>
#include <optional>
#include <vector>

#include "ideal/buchberger.hpp"
#include "ideal/reducer_set.hpp"

namespace quorvane::ideal {

template <class D>
uint64_t run_poly_degree(const typename D::Poly& p, const D& d) {
  uint64_t deg = 0;
  for (size_t i = 0; i < p.size(); ++i) deg = std::max<uint64_t>(deg, p.mon(d.ring(), i)[0]);
  return deg;
}

// The reduced basis from a Gröbner basis in working form: elements whose
// leading monomial another (later, on a tie) one divides are dropped, the rest
// tail-reduced; order kept.
template <class D>
std::expected<std::vector<typename D::Poly>, GbFailure> run_reduce_basis(std::vector<typename D::Poly> g, const D& d) {
  using Poly = typename D::Poly;
  const Ring& r = d.ring();
  std::vector<bool> drop(g.size(), false);
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t k = 0; k < g.size() && !drop[i]; ++k) {
      if (k == i || drop[k] || !r.divides(g[k].lm(), g[i].lm())) continue;
      // Of two equal leading monomials the earlier element goes.
      if (r.compare(g[k].lm(), g[i].lm()) != 0 || k > i) drop[i] = true;
    }
  std::vector<Poly> kept;
  for (size_t i = 0; i < g.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(g[i]));
  for (size_t i = 0; i < kept.size(); ++i) {
    BasicReducerSet<Poly> others(r);
    for (size_t k = 0; k < kept.size(); ++k)
      if (k != i) others.add(&kept[k]);
    auto red = d.reduce(std::move(kept[i]), others, ReducerChoice::RoundRobin);
    if (!red) return std::unexpected(red.error());
    d.normalize(*red);
    kept[i] = std::move(*red);
  }
  return kept;
}

// Buchberger with the sugar strategy and Gebauer–Möller pruning on non-zero
// inputs; the reduced basis in insertion order, or absent when a new element
// swelled past the domain's ceiling.
template <class D>
std::expected<std::optional<std::vector<typename D::Poly>>, GbFailure> run_buchberger(std::vector<typename D::Poly> inputs,
                                                                       const D& d, EngineStats& stats) {
  using Poly = typename D::Poly;
  const Ring& r = d.ring();
  const MonomialOrder order = r.order;
  std::vector<Poly> g;
  std::vector<Exponents> lm;
  std::vector<uint64_t> sugar;
  std::vector<CriticalPair> pairs;
  std::vector<bool> redundant;
  // The upkeep around the normal forms is charged too: the divisibility scans
  // of tail reduction and the pair pruning grow with the basis, and on a basis
  // of thousands of elements they outweigh the reductions.
  StepCounter counter;
  auto append = [&](Poly p, uint64_t p_sugar) -> std::expected<void, GbFailure> {
    d.normalize(p);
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
    sugar.push_back(std::max(p_sugar, run_poly_degree(p, d)));
    g.push_back(std::move(p));
    // A comparison of the pair update (an lcm formed, a divisibility test) is
    // charged as half a reduction step: charged as word operations, 10^5
    // inputs with one leading monomial ran 46 s before the step limit.
    return counter.tick(update_pairs(lm, sugar, pairs, g.size() - 1) * (kWordOpsPerStep / 2));
  };
  // Keeps the live elements tail-reduced by a new one, so that later reductions
  // run against small reducers (leading monomials, hence pairs, are unchanged).
  auto retail = [&](size_t fresh) -> std::expected<void, GbFailure> {
    for (size_t k = 0; k < fresh; ++k) {
      if (redundant[k]) continue;
      bool touched = false;
      // The divisibility test itself rejects most terms at the degree slot:
      // cheaper here than a mask made for every term.
      for (size_t t = 1; t < g[k].size() && !touched; ++t) touched = r.divides(g[fresh].lm(), g[k].mon(r, t));
      if (auto t = counter.tick(g[k].size()); !t) return std::unexpected(t.error());
      if (!touched) continue;
      BasicReducerSet<Poly> others(r);
      for (size_t j = 0; j < g.size(); ++j)
        if (j != k && !redundant[j]) others.add(&g[j]);
      auto red = d.reduce(d.copy(g[k]), others, ReducerChoice::Shortest);
      if (!red) return std::unexpected(red.error());
      d.normalize(*red);
      g[k] = std::move(*red);
    }
    return {};
  };
  // Elements whose leading monomial a later one divides are left out of the
  // reducers: any subset gives a valid reduction, and the redundant ones carry
  // the largest coefficients. The set changes only when an element is
  // appended (tail reduction keeps leading monomials and addresses).
  auto live_reducers = [&] {
    BasicReducerSet<Poly> set(r);
    for (size_t k = 0; k < g.size(); ++k)
      if (!redundant[k]) set.add(&g[k]);
    return set;
  };
  // Each input meets every element before it: a long list of inputs is
  // quadratic work before the first pair, so each one is charged.
  for (Poly& p : inputs) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    if (auto t = append(std::move(p), 0); !t) return std::unexpected(t.error());
  }
  BasicReducerSet<Poly> set = live_reducers();
  make_pair_heap(pairs, order);
  while (!pairs.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    const CriticalPair pair = pop_pair(pairs, order);
    auto s = d.s_poly(g[pair.i], g[pair.j]);
    if (!s) return std::unexpected(s.error());
    auto h = d.reduce(std::move(*s), set, ReducerChoice::Shortest);
    if (!h) return std::unexpected(h.error());
    ++stats.pairs_reduced;
    if (h->is_zero()) {
      ++stats.zero_reductions;
      continue;
    }
    if (g.size() >= kMaxBasisSize) return std::unexpected(cap_exhausted(kMaxBasisSize, g.size() + 1));
    if (d.swelled(*h)) return std::nullopt;
    if (auto t = append(std::move(*h), pair.sugar); !t) return std::unexpected(t.error());
    if (auto t = retail(g.size() - 1); !t) return std::unexpected(t.error());
    set = live_reducers();
    make_pair_heap(pairs, order);
  }
  auto reduced = run_reduce_basis(std::move(g), d);
  if (!reduced) return std::unexpected(reduced.error());
  return std::move(*reduced);
}

}  // namespace quorvane::ideal
