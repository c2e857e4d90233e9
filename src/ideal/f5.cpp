#include "ideal/f5.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "ideal/buchberger.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

namespace {

struct Sig {
  size_t index;
  std::vector<uint32_t> mono;  // packed as in the ring
};

struct Labelled {
  Sig sig;
  ZPoly poly;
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

}  // namespace

std::expected<std::vector<GbPoly>, GbFailure> f5_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  std::vector<GbPoly> inputs;
  for (GbPoly& p : polys)
    if (!p.is_zero()) inputs.push_back(std::move(p));
  if (inputs.empty()) return std::vector<GbPoly>{};
  const Ring r{inputs.front().n_vars, order};
  const size_t s = r.stride();
  EngineStats stats;
  std::vector<Labelled> basis;
  std::vector<Sig> syzygies;
  std::vector<Pending> queue;
  // The heap yields the smallest signature.
  auto later = [&](const Pending& a, const Pending& b) { return compare_sig(r, a.sig, b.sig) > 0; };
  for (size_t i = 0; i < inputs.size(); ++i) {
    queue.push_back({{i, std::vector<uint32_t>(s, 0)}, kNone, kNone, i});
    std::push_heap(queue.begin(), queue.end(), later);
  }
  auto is_syzygy = [&](const Sig& sig) {
    for (const Sig& z : syzygies)
      if (sig_divides(r, z, sig)) return true;
    for (const Labelled& g : basis)
      if (g.sig.index < sig.index && r.divides(g.poly.lm(), sig.mono.data())) return true;
    return false;
  };
  std::vector<uint32_t> scratch(s);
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
      if (is_syzygy(p.sig)) continue;
      queue.push_back(std::move(p));
      std::push_heap(queue.begin(), queue.end(), later);
    }
    return {};
  };
  std::optional<Sig> last;
  uint64_t steps = 0;
  const uint64_t cap = budget_step_cap();
  while (!queue.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    std::pop_heap(queue.begin(), queue.end(), later);
    Pending pending = std::move(queue.back());
    queue.pop_back();
    // One pair per signature; signatures of known syzygies give zero.
    if (last && compare_sig(r, *last, pending.sig) == 0) continue;
    last = pending.sig;
    if (is_syzygy(pending.sig)) continue;
    ZPoly p;
    if (pending.other == kNone) {
      p = to_zpoly(inputs[pending.input], r);
    } else {
      auto sp = s_poly(basis[pending.main].poly, basis[pending.other].poly, r);
      if (!sp) return std::unexpected(sp.error());
      p = std::move(*sp);
    }
    ++stats.pairs_reduced;
    bool singular = false;
    while (!p.is_zero()) {
      size_t k = 0;
      for (; k < basis.size(); ++k) {
        if (!r.divides(basis[k].poly.lm(), p.lm())) continue;
        r.quotient(p.lm(), basis[k].poly.lm(), scratch.data());
        Sig shifted{basis[k].sig.index, std::vector<uint32_t>(s)};
        if (!r.multiply(scratch.data(), basis[k].sig.mono.data(), shifted.mono.data()))
          return std::unexpected(exponent_overflow());
        const int c = compare_sig(r, shifted, pending.sig);
        if (c < 0) break;
        if (c == 0) singular = true;
      }
      if (k == basis.size()) break;
      singular = false;
      if (++steps > cap) return std::unexpected(cap_exhausted(cap, steps));
      if (steps % 64 == 0)
        if (auto t = poll(); !t) return std::unexpected(t.error());
      auto next = reduce_leading_term(std::move(p), basis[k].poly, r);
      if (!next) return std::unexpected(next.error());
      p = std::move(*next);
      make_primitive(p);
    }
    if (p.is_zero()) {
      ++stats.zero_reductions;
      syzygies.push_back(std::move(pending.sig));
      continue;
    }
    // A leading term reducible only at the same signature adds nothing new.
    if (singular) continue;
    if (basis.size() >= kMaxBasisSize) return std::unexpected(cap_exhausted(kMaxBasisSize, basis.size() + 1));
    make_primitive(p);
    basis.push_back({std::move(pending.sig), std::move(p)});
    if (auto t = add_pairs(basis.size() - 1); !t) return std::unexpected(t.error());
  }
  std::vector<GbPoly> found;
  for (const Labelled& l : basis) found.push_back(to_monic_gbpoly(l.poly, r));
  // Closing the result under Buchberger's criterion certifies it (every pair
  // reduces to zero, or the missing elements are added) and interreduces it.
  auto closed = buchberger(std::move(found), order);
  engine_stats_for_run() = stats;
  return closed;
}

std::expected<GroebnerBasis, GbFailure> from_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  auto b = f5_basis(std::move(polys), order);
  if (!b) return std::unexpected(b.error());
  return GroebnerBasis{std::move(*b), order};
}

}  // namespace quorvane::ideal
