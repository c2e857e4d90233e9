#include "ideal/f5.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "ideal/basis_check.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/buchberger_run.hpp"
#include "ideal/fglm.hpp"
#include "ideal/modular_basis.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

namespace {

struct Sig {
  size_t index;
  std::vector<uint32_t> mono;  // packed as in the ring
};

// An S-pair, or the input itself (other == none) at signature (index, 1).
struct Pending {
  Sig sig;
  size_t main;   // the element whose multiple carries the signature
  size_t other;  // kNone for an input
  size_t input;
};

constexpr size_t kNone = size_t(-1);

int compare_sig(const Ring& r, const Sig& a, const Sig& b) {
  if (a.index != b.index) return a.index < b.index ? -1 : 1;
  return r.compare(a.mono.data(), b.mono.data());
}

bool sig_divides(const Ring& r, const Sig& a, const Sig& b) {
  return a.index == b.index && r.divides(a.mono.data(), b.mono.data());
}

// The signature loop over one coefficient domain (see buchberger_run.hpp):
// the labelled polynomials it found, a Gröbner basis up to what its criteria drop.
template <class D>
std::expected<std::vector<typename D::Poly>, GbFailure> run_f5(const std::vector<typename D::Poly>& inputs, const D& d,
                                                                EngineStats& stats) {
  using Poly = typename D::Poly;
  struct Labelled {
    Sig sig;
    Poly poly;
    uint64_t mask;      // divisibility mask of the leading monomial
    uint64_t sig_mask;  // ... and of the signature monomial
  };
  const Ring& r = d.ring();
  const size_t s = r.stride();
  std::vector<Labelled> basis;
  std::vector<Sig> syzygies;
  std::vector<Pending> queue;
  // The heap yields the smallest signature.
  auto later = [&](const Pending& a, const Pending& b) { return compare_sig(r, a.sig, b.sig) > 0; };
  for (size_t i = 0; i < inputs.size(); ++i) {
    queue.push_back({{i, std::vector<uint32_t>(s, 0)}, kNone, kNone, i});
    std::push_heap(queue.begin(), queue.end(), later);
  }
  std::vector<uint64_t> syzygy_masks;
  // The criteria scan the whole basis for every pair, and the reducer choice
  // for every term: with thousands of elements that outweighs the arithmetic,
  // so each element visited is charged as a word operation of the step count.
  StepCounter counter;
  uint64_t scanned = 0;
  auto is_syzygy = [&](const Sig& sig) {
    const uint64_t mask = r.divmask(sig.mono.data());
    scanned += syzygies.size() + basis.size();
    for (size_t k = 0; k < syzygies.size(); ++k)
      if ((syzygy_masks[k] & ~mask) == 0 && sig_divides(r, syzygies[k], sig)) return true;
    for (const Labelled& g : basis)
      if (g.sig.index < sig.index && (g.mask & ~mask) == 0 && r.divides(g.poly.lm(), sig.mono.data())) return true;
    return false;
  };
  // Of the elements whose signature divides a pair's signature, the one whose
  // multiple at that signature has the smallest leading monomial (the newest
  // on a tie) stands for the signature: a pair carried by another element is
  // rewritten, as what it would add is reached through that element's pairs.
  // Every element stays a reducer.
  std::vector<uint32_t> multiplier(s), own(s), theirs(s);
  auto is_rewritable = [&](const Pending& p) -> bool {
    if (p.other == kNone) return false;
    const Labelled& carrier = basis[p.main];
    r.quotient(p.sig.mono.data(), carrier.sig.mono.data(), multiplier.data());
    if (!r.multiply(multiplier.data(), carrier.poly.lm(), own.data())) return false;
    const uint64_t mask = r.divmask(p.sig.mono.data());
    scanned += basis.size();
    for (size_t k = 0; k < basis.size(); ++k) {
      const Labelled& g = basis[k];
      if (k == p.main || (g.sig_mask & ~mask) != 0 || !sig_divides(r, g.sig, p.sig)) continue;
      r.quotient(p.sig.mono.data(), g.sig.mono.data(), multiplier.data());
      if (!r.multiply(multiplier.data(), g.poly.lm(), theirs.data())) continue;  // past any pair's multiple
      const int c = r.compare(theirs.data(), own.data());
      if (c < 0 || (c == 0 && k > p.main)) return true;
    }
    return false;
  };
  auto add_pairs = [&](size_t n) -> std::expected<void, GbFailure> {
    const Labelled& fresh = basis[n];
    std::vector<uint32_t> l(s), un(s), uk(s);
    for (size_t k = 0; k < n; ++k) {
      const Labelled& old = basis[k];
      uint64_t degree = 0;
      for (size_t v = 1; v < s; ++v) degree += l[v] = std::max(fresh.poly.lm()[v], old.poly.lm()[v]);
      if (degree > std::numeric_limits<uint32_t>::max()) return std::unexpected(exponent_overflow());
      l[0] = uint32_t(degree);
      r.quotient(l.data(), fresh.poly.lm(), un.data());
      r.quotient(l.data(), old.poly.lm(), uk.data());
      Sig sn{fresh.sig.index, std::vector<uint32_t>(s)}, sk{old.sig.index, std::vector<uint32_t>(s)};
      if (!r.multiply(un.data(), fresh.sig.mono.data(), sn.mono.data()) ||
          !r.multiply(uk.data(), old.sig.mono.data(), sk.mono.data()))
        return std::unexpected(exponent_overflow());
      const int c = compare_sig(r, sn, sk);
      if (c == 0) continue;
      Pending p = c > 0 ? Pending{std::move(sn), n, k, kNone} : Pending{std::move(sk), k, n, kNone};
      if (!is_syzygy(p.sig) && !is_rewritable(p)) {
        queue.push_back(std::move(p));
        std::push_heap(queue.begin(), queue.end(), later);
      }
      if (auto t = counter.tick(std::exchange(scanned, 0)); !t) return std::unexpected(t.error());
    }
    return {};
  };
  std::optional<Sig> last;
  std::vector<uint32_t> quotient(s);
  Sig shifted{0, std::vector<uint32_t>(s)};
  while (!queue.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    if (auto t = counter.tick(std::exchange(scanned, 0)); !t) return std::unexpected(t.error());
    std::pop_heap(queue.begin(), queue.end(), later);
    Pending pending = std::move(queue.back());
    queue.pop_back();
    // One pair per signature, that of the element standing for it; signatures
    // of known syzygies give zero.
    if (is_rewritable(pending) || (last && compare_sig(r, *last, pending.sig) == 0)) continue;
    last = pending.sig;
    if (is_syzygy(pending.sig)) continue;
    Poly p;
    if (pending.other == kNone) {
      p = d.copy(inputs[pending.input]);
    } else {
      auto sp = d.s_poly(basis[pending.main].poly, basis[pending.other].poly);
      if (!sp) return std::unexpected(sp.error());
      p = std::move(*sp);
    }
    ++stats.pairs_reduced;
    // Reduction of every term by multiples of smaller signature, in one pass:
    // the leading term is the first one kept, and `singular` tells whether it
    // is reducible at the same signature. The tail is reduced too (a new
    // element is short as a reducer); a zero or singular result is dropped.
    bool singular = false, leading_kept = false;
    std::optional<GbFailure> overflow;
    // Of the reducers of smaller signature the one with the fewest terms.
    auto pick = [&](const uint32_t* lm) -> const Poly* {
      if (!leading_kept) singular = false;
      const Poly* best = nullptr;
      const uint64_t mask = r.divmask(lm);
      scanned += basis.size();
      for (const Labelled& g : basis) {
        if ((g.mask & ~mask) != 0 || (best && g.poly.size() >= best->size()) || !r.divides(g.poly.lm(), lm))
          continue;
        r.quotient(lm, g.poly.lm(), quotient.data());
        shifted.index = g.sig.index;
        if (!r.multiply(quotient.data(), g.sig.mono.data(), shifted.mono.data())) {
          overflow = exponent_overflow();
          return nullptr;
        }
        const int c = compare_sig(r, shifted, pending.sig);
        if (c < 0) best = &g.poly;
        if (c == 0 && !leading_kept) singular = true;
      }
      if (!best) leading_kept = true;
      return best;
    };
    auto reduced = d.reduce_picked(std::move(p), pick);
    if (!reduced) return std::unexpected(reduced.error());
    if (overflow) return std::unexpected(*overflow);
    p = std::move(*reduced);
    if (p.is_zero()) {
      ++stats.zero_reductions;
      syzygy_masks.push_back(r.divmask(pending.sig.mono.data()));
      syzygies.push_back(std::move(pending.sig));
      continue;
    }
    // A leading term reducible only at the same signature adds nothing new.
    if (singular) continue;
    if (basis.size() >= kMaxBasisSize) return std::unexpected(cap_exhausted(kMaxBasisSize, basis.size() + 1));
    d.normalize(p);
    const uint64_t mask = r.divmask(p.lm()), sig_mask = r.divmask(pending.sig.mono.data());
    basis.push_back({std::move(pending.sig), std::move(p), mask, sig_mask});
    if (auto t = add_pairs(basis.size() - 1); !t) return std::unexpected(t.error());
  }
  std::vector<Poly> found;
  for (Labelled& l : basis) found.push_back(std::move(l.poly));
  return found;
}

// The F5 image modulo the domain's prime, reduced in the order the exact
// run's closing pass keeps. Nothing certifies it here: the check over Q does,
// and a basis the criteria left short fails it.
std::expected<std::vector<ModPoly>, GbFailure> f5_image(std::vector<ModPoly> inputs, const ModDomain& d,
                                                        EngineStats& stats) {
  auto found = run_f5(inputs, d, stats);
  if (!found) return std::unexpected(found.error());
  return run_reduce_basis(std::move(*found), d);
}

}  // namespace

std::expected<std::vector<GbPoly>, GbFailure> f5_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  const WorkScope scope;
  auto first = std::find_if(polys.begin(), polys.end(), [](const GbPoly& p) { return !p.is_zero(); });
  if (first == polys.end()) return std::vector<GbPoly>{};
  const Ring r{first->n_vars, order};
  std::vector<ZPoly> inputs;
  for (const GbPoly& p : polys)
    if (!p.is_zero()) {
      inputs.push_back(to_zpoly(p, r));
      make_primitive(inputs.back());
    }
  // The signature loop takes the inputs one after another, and its work
  // depends steeply on their order: katsura-4 in lex answers in half a second
  // with its linear generator first and runs for minutes with it last. The
  // inputs go in by increasing total degree (then length), whatever order the
  // caller gave; the reduced basis is the same.
  const auto degree = [&](const ZPoly& p) {
    uint32_t d = 0;
    for (size_t i = 0; i < p.size(); ++i) d = std::max(d, p.mon(r, i)[0]);
    return d;
  };
  std::stable_sort(inputs.begin(), inputs.end(), [&](const ZPoly& a, const ZPoly& b) {
    const uint32_t da = degree(a), db = degree(b);
    return da != db ? da < db : a.size() < b.size();
  });
  EngineStats stats;
  // Homogeneous graded inputs take the images modulo primes, lifted and
  // checked over Q (the check proves the result only for homogeneous ideals).
  if (order != MonomialOrder::Lex && all_homogeneous(inputs, r)) {
    auto lifted = modular_basis(inputs, r, f5_image, stats);
    if (!lifted) return std::unexpected(lifted.error());
    if (*lifted) {
      std::vector<GbPoly> out;
      for (const ZPoly& p : **lifted) out.push_back(to_monic_gbpoly(p, r));
      engine_stats_for_run() = stats;
      return out;
    }
    stats = {};
  }
  auto found = run_f5(inputs, ZDomain{r}, stats);
  if (!found) return std::unexpected(found.error());
  // The loop's elements lie in the ideal, so its reduced basis is certified by
  // the check that every S-pair and input reduces to zero by it. It is then
  // what closing the loop's list under Buchberger's criterion gives: nothing
  // is added, and the closing pass keeps the same elements in the same order.
  std::vector<ZPoly> work;
  work.reserve(found->size());
  for (const ZPoly& p : *found) work.push_back(copy(p));
  auto reduced = run_reduce_basis(std::move(work), ZDomain{r});
  if (!reduced) return std::unexpected(reduced.error());
  auto ok = is_basis_holding(*reduced, inputs, r);
  if (!ok) return std::unexpected(ok.error());
  std::vector<GbPoly> out;
  if (*ok) {
    for (const ZPoly& p : *reduced) out.push_back(to_monic_gbpoly(p, r));
    engine_stats_for_run() = stats;
    return out;
  }
  // A list the criteria left short is closed by the Buchberger loop, which
  // adds the missing elements and interreduces.
  for (const ZPoly& p : *found) out.push_back(to_monic_gbpoly(p, r));
  auto closed = buchberger(std::move(out), order);
  engine_stats_for_run() = stats;
  return closed;
}

std::expected<GroebnerBasis, GbFailure> from_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  if (order == MonomialOrder::Lex) return groebner_lex_via_fglm(std::move(polys), f5_basis);
  auto b = f5_basis(std::move(polys), order);
  if (!b) return std::unexpected(b.error());
  return GroebnerBasis{std::move(*b), order};
}

}  // namespace quorvane::ideal
