#include "ideal/buchberger.hpp"

#include <algorithm>
#include <optional>

#include "budget/budget.hpp"
#include "ideal/buchberger_run.hpp"
#include "ideal/modular_basis.hpp"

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

// Whether lcm(a, b) equals l, without forming the lcm.
bool lcm_is(const Exponents& a, const Exponents& b, const Exponents& l) {
  const size_t n = std::min(a.size(), b.size());
  if (l.size() != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::max(a[k], b[k]) != l[k]) return false;
  return true;
}

// The heap keeps the pair taken next at the front.
auto heap_less(MonomialOrder order) {
  return [order](const CriticalPair& a, const CriticalPair& b) { return pair_precedes(b, a, order); };
}

// Coefficient size, in bits, past which a graded run leaves Q for the images
// modulo primes: the swell of fraction-free reduction grows faster than the
// final basis, whose coefficients the lift only has to reach.
constexpr slong kSwellBits = 512;


}  // namespace

std::expected<std::vector<ModPoly>, GbFailure> buchberger_image(std::vector<ModPoly> inputs, const ModDomain& d,
                                                                EngineStats& stats) {
  auto basis = run_buchberger(std::move(inputs), d, stats);
  if (!basis) return std::unexpected(basis.error());
  return std::move(**basis);  // a prime field never swells
}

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

uint64_t update_pairs(const std::vector<Exponents>& lm, const std::vector<uint64_t>& sugar,
                      std::vector<CriticalPair>& pairs, size_t j) {
  uint64_t compared = 0;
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
    auto divides_it = [&](const Candidate& d) {
      ++compared;
      return divides_loose(d.lcm, cand[c].lcm);
    };
    const bool later = std::any_of(cand.begin() + std::ptrdiff_t(c) + 1, cand.end(), divides_it);
    if (cand[c].coprime || (!later && std::none_of(kept.begin(), kept.end(), divides_it))) kept.push_back(cand[c]);
  }
  compared += pairs.size();
  std::erase_if(pairs, [&](const CriticalPair& p) {
    if (!divides_loose(lm[j], p.lcm)) return false;
    return !lcm_is(lm[p.i], lm[j], p.lcm) && !lcm_is(lm[p.j], lm[j], p.lcm);
  });
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.i < b.i; });
  for (Candidate& c : kept) {
    if (c.coprime) continue;
    const uint64_t d = total_degree(c.lcm);
    pairs.push_back({std::move(c.lcm), c.i, j, d + std::max(excess(sugar[c.i], lm[c.i]), e_new), d});
  }
  return compared + cand.size();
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
  return run_reduce_basis(std::move(g), ZDomain{r});
}

// Drops the repeats among primitive inputs (a generator given twice, or
// scaled, spans nothing new), keeping first occurrences in order: n copies of
// one generator would otherwise make n²/2 critical pairs.
void drop_repeated(std::vector<ZPoly>& polys) {
  const auto compare = [&](size_t a, size_t b) {
    const ZPoly &p = polys[a], &q = polys[b];
    if (p.mons != q.mons) return p.mons < q.mons ? -1 : 1;
    for (size_t i = 0; i < p.size(); ++i)
      if (const int c = fmpz_cmp(p.coeffs[i].get(), q.coeffs[i].get()); c != 0) return c;
    return 0;
  };
  std::vector<size_t> order(polys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<bool> repeated(polys.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    budget_poll();
    repeated[order[k]] = compare(order[k - 1], order[k]) == 0;
  }
  size_t kept = 0;
  for (size_t i = 0; i < polys.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) polys[kept] = std::move(polys[i]);
    ++kept;
  }
  polys.resize(kept);
}

std::expected<std::vector<GbPoly>, GbFailure> buchberger(std::vector<GbPoly> polys, MonomialOrder order) {
  const WorkScope scope;
  EngineStats& stats = engine_stats_for_run();
  std::vector<ZPoly> inputs;
  auto first = std::find_if(polys.begin(), polys.end(), [](const GbPoly& p) { return !p.is_zero(); });
  if (first == polys.end()) return std::vector<GbPoly>{};
  const Ring r{first->n_vars, order};
  for (const GbPoly& p : polys)
    if (!p.is_zero()) {
      inputs.push_back(to_zpoly(p, r));
      make_primitive(inputs.back());
      if (const uint64_t bits = coefficient_bits(inputs.back()); bits > kMaxInputBits)
        return std::unexpected(cap_exhausted(kMaxInputBits, bits));
    }
  drop_repeated(inputs);
  std::optional<std::vector<ZPoly>> basis;
  // Graded orders run over Q while the coefficients stay small; once a new
  // element swells past the ceiling, the images modulo primes take over (for
  // non-homogeneous inputs, those of the homogenised ones).
  if (order != MonomialOrder::Lex) {
    std::vector<ZPoly> work;
    for (const ZPoly& p : inputs) work.push_back(copy(p));
    auto exact = run_buchberger(std::move(work), ZDomain{r, kSwellBits}, stats);
    if (!exact) return std::unexpected(exact.error());
    basis = std::move(*exact);
    if (!basis) {
      auto lifted = modular_basis(inputs, r, buchberger_image, stats);
      if (!lifted) return std::unexpected(lifted.error());
      basis = std::move(*lifted);
    }
  }
  if (!basis) {
    stats = {};
    auto exact = run_buchberger(std::move(inputs), ZDomain{r}, stats);
    if (!exact) return std::unexpected(exact.error());
    basis = std::move(**exact);
  }
  std::vector<GbPoly> out;
  out.reserve(basis->size());
  for (const ZPoly& p : *basis) out.push_back(to_monic_gbpoly(p, r));
  return out;
}

std::expected<GroebnerBasis, GbFailure> from_buchberger(std::vector<GbPoly> polys, MonomialOrder order) {
  auto b = buchberger(std::move(polys), order);
  if (!b) return std::unexpected(b.error());
  return GroebnerBasis{std::move(*b), order};
}

}  // namespace quorvane::ideal
