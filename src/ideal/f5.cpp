#include "ideal/f5.hpp"

#include <algorithm>

#include "ideal/buchberger.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

namespace {

struct Labelled {
  Signature sig;
  ZPoly poly;
  Exponents lm;
};

struct F5Pair {
  Signature sig;
  size_t i, j;
  uint64_t degree;
};

// The heap yields the smallest pair: degree, then the signature's reduction order.
bool heap_less(const F5Pair& a, const F5Pair& b) {
  if (a.degree != b.degree) return a.degree > b.degree;
  return signature_less(b.sig, a.sig);
}

std::optional<Signature> pair_signature(const Labelled& a, const Labelled& b) {
  if (a.poly.is_zero() || b.poly.is_zero()) return std::nullopt;
  const Exponents l = exponents_lcm(a.lm, b.lm);
  Signature sa{a.sig.monomial, a.sig.index}, sb{b.sig.monomial, b.sig.index};
  for (size_t k = 0; k < l.size(); ++k) {
    sa.monomial[k] += l[k] - a.lm[k];
    sb.monomial[k] += l[k] - b.lm[k];
  }
  return signature_less(sa, sb) ? sb : sa;
}

bool share_a_slot(const Exponents& a, const Exponents& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (a[k] != 0 && b[k] != 0) return true;
  return false;
}

}  // namespace

bool signature_less(const Signature& a, const Signature& b) {
  if (auto c = compare_monomials(MonomialOrder::Lex, a.monomial, b.monomial); c != 0) return c < 0;
  return a.index < b.index;
}

std::expected<std::vector<GbPoly>, GbFailure> f5_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  EngineStats& stats = engine_stats_for_run();
  std::vector<Labelled> list;
  size_t n = 0;
  for (size_t s = 0; s < polys.size(); ++s) {
    if (polys[s].is_zero()) continue;
    n = polys[s].n_vars;
    const Ring r{n, order};
    ZPoly z = to_zpoly(polys[s], r);
    make_primitive(z);
    Exponents lm = r.exponents(z.lm());
    list.push_back({{Exponents(n, 0), s}, std::move(z), std::move(lm)});
  }
  if (list.empty()) return std::vector<GbPoly>{};
  const Ring r{n, order};
  std::vector<F5Pair> queue;
  auto push_pair = [&](size_t i, size_t j) {
    if (!share_a_slot(list[i].lm, list[j].lm)) return;
    auto sig = pair_signature(list[i], list[j]);
    if (!sig) return;
    const uint64_t d = total_degree(sig->monomial);
    queue.push_back({std::move(*sig), i, j, d});
    std::push_heap(queue.begin(), queue.end(), heap_less);
  };
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) push_pair(i, j);
  uint64_t steps = 0;
  const uint64_t cap = budget_step_cap();
  while (!queue.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    std::pop_heap(queue.begin(), queue.end(), heap_less);
    F5Pair pair = std::move(queue.back());
    queue.pop_back();
    auto s = s_poly(list[pair.i].poly, list[pair.j].poly, r);
    if (!s) return std::unexpected(s.error());
    ZPoly p = std::move(*s);
    ++stats.pairs_reduced;
    // Top-reduction by multiples of smaller signature, rescanning from the start after each step.
    while (!p.is_zero()) {
      const Exponents m = r.exponents(p.lm());
      size_t k = 0;
      for (; k < list.size(); ++k) {
        if (!divides(list[k].lm, m)) continue;
        Signature shifted = list[k].sig;
        for (size_t v = 0; v < n; ++v) shifted.monomial[v] += m[v] - list[k].lm[v];
        if (signature_less(shifted, pair.sig)) break;
      }
      if (k == list.size()) break;
      if (++steps > cap) return std::unexpected(cap_exhausted(cap, steps));
      if (steps % 64 == 0)
        if (auto t = poll(); !t) return std::unexpected(t.error());
      auto step = reduce_leading_term(p, list[k].poly, r);
      if (!step) return std::unexpected(step.error());
      p = std::move(*step);
      make_primitive(p);
    }
    if (p.is_zero()) {
      ++stats.zero_reductions;
      continue;
    }
    if (list.size() >= kMaxBasisSize) return std::unexpected(cap_exhausted(kMaxBasisSize, list.size() + 1));
    make_primitive(p);
    Exponents lm = r.exponents(p.lm());
    list.push_back({std::move(pair.sig), std::move(p), std::move(lm)});
    for (size_t v = 0; v + 1 < list.size(); ++v) push_pair(v, list.size() - 1);
  }
  std::vector<ZPoly> g;
  for (Labelled& l : list) g.push_back(std::move(l.poly));
  auto reduced = reduce_basis(std::move(g), r);
  if (!reduced) return std::unexpected(reduced.error());
  std::vector<GbPoly> out;
  for (const ZPoly& z : *reduced) out.push_back(to_monic_gbpoly(z, r));
  return out;
}

std::expected<GroebnerBasis, GbFailure> from_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  auto b = f5_basis(std::move(polys), order);
  if (!b) return std::unexpected(b.error());
  return GroebnerBasis{std::move(*b), order};
}

}  // namespace quorvane::ideal
