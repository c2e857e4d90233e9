/*
 * Does arithmetic on polynomials whose coefficients are residues modulo a word-size prime: images
 * of integer polynomials, S-polynomials and full reduction. The domain methods get a monomial
 * kernel through with_mono and pass it to the template that does the work. A reduction loads its
 * input into sorted buckets, then repeatedly pops the greatest term and either appends it to the
 * remainder or cancels it by adding a multiple of a reducer's tail. The merges rely on terms that
 * strictly descend and have non-zero coefficients, and the divisions on a prime modulus.
 */
#include "ideal/modpoly.hpp"

#include <algorithm>
#include <utility>

#include "ideal/mono_kernels.hpp"

namespace quorvane::ideal {

namespace {

// The most terms bucket k may hold, four times the one before: 4, 16, 64, 256 for k = 0 to 3.
constexpr size_t capacity(size_t k) { return size_t(4) << (2 * k); }

template <class M>
const uint32_t* mon_at(const ModPoly& p, size_t i, const M& k) {
  return p.mons.data() + i * k.stride();
}

// out := x[from..] + y, both descending; equal monomials combined, zero sums
// dropped; out's storage is reused.
template <class M>
void merge_into(ModPoly& out, const ModPoly& x, size_t from, const ModPoly& y, const M& k, nmod_t mod) {
  // `out` must be a different object from x and y, since its arrays are resized and overwritten
  // while both are still being read.
  const size_t s = k.stride();
  // The length if no terms combine. Sizing for it up front keeps dst and cdst valid, as nothing
  // reallocates until the final trims.
  const size_t most = x.size() - from + y.size();
  if (out.mons.size() < most * s) out.mons.resize(most * s);
  out.coeffs.resize(most);
  uint32_t* dst = out.mons.data();
  mp_limb_t* cdst = out.coeffs.data();
  auto emit = [&](const uint32_t* m, mp_limb_t c) {
    k.copy(m, dst);
    dst += s;
    *cdst++ = c;
  };
  size_t i = from, j = 0;
  while (i < x.size() && j < y.size()) {
    const int c = k.compare(mon_at(x, i, k), mon_at(y, j, k));
    if (c > 0) {
      emit(mon_at(x, i, k), x.coeffs[i]);
      ++i;
    } else if (c < 0) {
      emit(mon_at(y, j, k), y.coeffs[j]);
      ++j;
    } else {
      // Modulo 7, coefficients 3 and 4 sum to 0: nothing is emitted, yet both sides move on.
      const mp_limb_t v = nmod_add(x.coeffs[i], y.coeffs[j], mod);
      if (v != 0) emit(mon_at(x, i, k), v);
      ++i;
      ++j;
    }
  }
  for (; i < x.size(); ++i) emit(mon_at(x, i, k), x.coeffs[i]);
  for (; j < y.size(); ++j) emit(mon_at(y, j, k), y.coeffs[j]);
  out.mons.resize(size_t(dst - out.mons.data()));
  out.coeffs.resize(size_t(cdst - out.coeffs.data()));
}

template <class M>
ModPoly merge(const ModPoly& x, size_t from, const ModPoly& y, const M& k, nmod_t mod) {
  ModPoly out;
  merge_into(out, x, from, y, k, mod);
  return out;
}

// c·u·g[1..] (u a monomial); the exponent-overflow refusal on overflow.
template <class M>
std::expected<ModPoly, GbFailure> shifted_tail(const ModPoly& g, const uint32_t* u, mp_limb_t c, const M& k,
                                               nmod_t mod) {
  const size_t s = k.stride();
  ModPoly out;
  if (g.size() <= 1) return out;
  out.mons.resize((g.size() - 1) * s);
  out.coeffs.resize(g.size() - 1);
  // Multiplying by one monomial keeps the terms descending, so no sort follows. With c non-zero
  // and a prime modulus no product vanishes, so zeros are not tested for.
  for (size_t i = 1; i < g.size(); ++i) {
    if (!k.multiply(u, mon_at(g, i, k), out.mons.data() + (i - 1) * s)) return std::unexpected(exponent_overflow());
    out.coeffs[i - 1] = nmod_mul(g.coeffs[i], c, mod);
  }
  return out;
}

// out := x[from..] + c·u·g[1..] (u a monomial): the multiple of g is formed as
// it is merged, never stored on its own; `next` holds its pending monomial,
// out's storage is reused. False on exponent overflow.
template <class M>
bool merge_shifted(ModPoly& out, const ModPoly& x, size_t from, const ModPoly& g, const uint32_t* u, mp_limb_t c,
                   const M& k, nmod_t mod, uint32_t* next) {
  const size_t s = k.stride();
  const size_t most = x.size() - from + g.size() - 1;
  if (out.mons.size() < most * s) out.mons.resize(most * s);
  out.coeffs.resize(most);
  uint32_t* dst = out.mons.data();
  mp_limb_t* cdst = out.coeffs.data();
  size_t i = from, j = 1;
  // Term 1 is read without a check, so g must have at least two terms; add_shifted returns early
  // for shorter ones.
  if (!k.multiply(u, mon_at(g, j, k), next)) return false;
  while (i < x.size() || j < g.size()) {
    // An exhausted side yields to the other. `next` is compared only while j is in range, because
    // after g's last term it holds a stale monomial.
    const int cmp = i >= x.size() ? -1 : j >= g.size() ? 1 : k.compare(mon_at(x, i, k), next);
    if (cmp > 0) {
      k.copy(mon_at(x, i, k), dst);
      dst += s;
      *cdst++ = x.coeffs[i];
      ++i;
      continue;
    }
    if (cmp < 0) {
      k.copy(next, dst);
      dst += s;
      *cdst++ = nmod_mul(g.coeffs[j], c, mod);
    } else {
      const mp_limb_t v = nmod_add(x.coeffs[i], nmod_mul(g.coeffs[j], c, mod), mod);
      if (v != 0) {
        k.copy(next, dst);
        dst += s;
        *cdst++ = v;
      }
      ++i;
    }
    // Reached only when g's pending term was used; the branch that takes a term of x continues
    // earlier and leaves `next` as it is.
    if (++j < g.size() && !k.multiply(u, mon_at(g, j, k), next)) return false;
  }
  out.mons.resize(size_t(dst - out.mons.data()));
  out.coeffs.resize(size_t(cdst - out.coeffs.data()));
  return true;
}

// The working polynomial of one reduction as buckets of geometrically growing length.
template <class M>
class ModBucket {
 public:
  ModBucket(const M& k, nmod_t mod) : k_(k), mod_(mod) {}

  void add(ModPoly p) {
    if (p.is_zero()) return;
    size_t k = 0;
    while (capacity(k) < p.size()) ++k;
    // Carries upwards until the sum fits. If 5 terms meet 14 live ones in bucket 1, up to 19 can
    // result; above 16 they leave bucket 1 empty and merge into bucket 2.
    while (true) {
      // Resizing can move the buckets, so it must come before the reference b is taken.
      if (buckets_.size() <= k) buckets_.resize(k + 1);
      Bucket& b = buckets_[k];
      if (b.head < b.poly.size()) {
        work_ += b.poly.size() - b.head + p.size();
        merge_into(spare_, b.poly, b.head, p, k_, mod_);
        std::swap(p, spare_);
      }
      // The larger storage is kept as the spare; the bucket is emptied.
      if (spare_.mons.capacity() < b.poly.mons.capacity()) std::swap(spare_, b.poly);
      b.poly.mons.clear();
      b.poly.coeffs.clear();
      b.head = 0;
      if (p.size() <= capacity(k)) {
        b.poly = std::move(p);
        return;
      }
      ++k;
    }
  }

  // Adds c·q·g[1..]; the exponent-overflow refusal on overflow.
  std::expected<void, GbFailure> add_shifted(const ModPoly& g, const uint32_t* q, mp_limb_t c) {
    // The leading term of g is left out because its product would cancel the term that pop_leading
    // has already removed.
    if (g.size() <= 1) return {};
    size_t k = 0;
    while (capacity(k) < g.size() - 1) ++k;
    work_ += g.size();
    if (k < buckets_.size() && buckets_[k].head < buckets_[k].poly.size()) {
      Bucket& b = buckets_[k];
      work_ += b.poly.size() - b.head;
      // The merge reads the bucket while it writes, so it needs separate storage, which the spare
      // provides.
      ModPoly out = std::move(spare_);
      next_.resize(k_.stride());
      if (!merge_shifted(out, b.poly, b.head, g, q, c, k_, mod_, next_.data()))
        return std::unexpected(exponent_overflow());
      spare_ = std::move(b.poly);
      // The bucket must read as empty before `add` runs, or its old terms would be counted again.
      // `add` then chooses the bucket afresh from the merged length, which cancellation may have
      // shortened.
      b.poly = ModPoly{};
      b.head = 0;
      add(std::move(out));
      return {};
    }
    auto t = shifted_tail(g, q, c, k_, mod_);
    if (!t) return std::unexpected(t.error());
    add(std::move(*t));
    return {};
  }

  // The terms merged and compared since the last call.
  uint64_t take_work() { return std::exchange(work_, 0); }

  // Removes the leading term into (m, c); false when the polynomial is zero.
  bool pop_leading(std::vector<uint32_t>& m, mp_limb_t& c) {
    const size_t s = k_.stride();
    m.resize(s);
    while (true) {
      work_ += buckets_.size();
      const uint32_t* best = nullptr;
      // Each bucket descends, so the greatest term of the whole sum is among the heads.
      for (const Bucket& b : buckets_)
        if (b.head < b.poly.size() && (!best || k_.compare(mon_at(b.poly, b.head, k_), best) > 0))
          best = mon_at(b.poly, b.head, k_);
      if (!best) return false;
      k_.copy(best, m.data());
      c = 0;
      // Several buckets may lead with the same monomial, and its true coefficient is their sum. If
      // that is zero, the heads have still advanced and the loop looks for the next monomial.
      for (Bucket& b : buckets_) {
        if (b.head >= b.poly.size() || k_.compare(mon_at(b.poly, b.head, k_), m.data()) != 0) continue;
        c = nmod_add(c, b.poly.coeffs[b.head], mod_);
        ++b.head;
      }
      if (c != 0) return true;
    }
  }

 private:
  // Terms before `head` are already popped; the polynomial is the sum of what remains in all
  // buckets. Bucket k never stores more than capacity(k) terms.
  struct Bucket {
    ModPoly poly;
    size_t head = 0;
  };
  M k_;
  nmod_t mod_;
  std::vector<Bucket> buckets_;
  ModPoly spare_;  // storage of an emptied bucket, reused by the next merge
  std::vector<uint32_t> next_;  // the pending monomial of a multiple being merged
  uint64_t work_ = 0;
};

template <class M>
std::expected<ModPoly, GbFailure> s_poly_with(const ModPoly& f, const ModPoly& g, const M& k, const ModDomain& d) {
  const Ring& r = d.r;
  const nmod_t mod = d.mod;
  const size_t s = r.stride();
  std::vector<uint32_t> l(s), uf(s), ug(s);
  uint64_t degree = 0;
  // Slot 0 holds the total degree and the exponents start at slot 1. For leading monomials x²y and
  // xy³ the lcm is x²y³ of degree 5, with cofactors y² and x.
  for (size_t i = 1; i < s; ++i) degree += l[i] = std::max(f.lm()[i], g.lm()[i]);
  // The sum is kept in 64 bits so that it can be tested before it is narrowed to slot 0.
  if (degree > UINT32_MAX) return std::unexpected(exponent_overflow());
  l[0] = uint32_t(degree);
  r.quotient(l.data(), f.lm(), uf.data());
  r.quotient(l.data(), g.lm(), ug.data());
  // lc(g)·uf·f − lc(f)·ug·g, leading terms cancelled.
  auto a = shifted_tail(f, uf.data(), g.lc(), k, mod);
  if (!a) return a;
  auto b = shifted_tail(g, ug.data(), nmod_neg(f.lc(), mod), k, mod);
  if (!b) return b;
  ModPoly out = merge(*a, 0, *b, k, mod);
  d.normalize(out);
  return out;
}

template <class M>
std::expected<ModPoly, GbFailure> reduce_picked_with(ModPoly p, const ReducerPick<ModPoly>& pick, const M& k, const ModDomain& d) {
  const Ring& r = d.r;
  const nmod_t mod = d.mod;
  ModBucket<M> work(k, mod);
  work.add(std::move(p));
  ModPoly rem;
  StepCounter counter;
  std::vector<uint32_t> m, q(r.stride());
  mp_limb_t c;
  while (work.pop_leading(m, c)) {
    const ModPoly* g = pick(m.data());
    if (auto t = counter.tick(work.take_work()); !t) return std::unexpected(t.error());
    if (!g) {
      // Whatever a reduction step adds lies below the popped term, so terms arrive here in
      // descending order and appending keeps the remainder sorted. It is not made monic.
      rem.push(r, m.data(), c);
      continue;
    }
    r.quotient(m.data(), g->lm(), q.data());
    if (auto t = work.add_shifted(*g, q.data(), nmod_neg(nmod_div(c, g->lc(), mod), mod)); !t)
      return std::unexpected(t.error());
  }
  return rem;
}

template <class M>
std::expected<ModPoly, GbFailure> reduce_with(ModPoly p, const BasicReducerSet<ModPoly>& set, ReducerChoice choice,
                                              const M& k, const ModDomain& d) {
  const Ring& r = d.r;
  const nmod_t mod = d.mod;
  ModBucket<M> work(k, mod);
  work.add(std::move(p));
  ModPoly rem;
  size_t start = 0;
  StepCounter counter;
  std::vector<uint32_t> m, q(r.stride());
  mp_limb_t c;
  while (work.pop_leading(m, c)) {
    const size_t i = choice == ReducerChoice::Shortest ? set.find_shortest(m.data()) : set.find(m.data(), start);
    // Every term taken is charged, kept or reduced: the search for its reducer
    // reads the whole set, and the merges of the buckets cost their terms.
    if (auto t = counter.tick(set.size() + work.take_work()); !t) return std::unexpected(t.error());
    // An index equal to the set's size means that no reducer was found.
    if (i == set.size()) {
      rem.push(r, m.data(), c);
      continue;
    }
    const ModPoly& g = set[i];
    r.quotient(m.data(), g.lm(), q.data());
    // p − (c / lc(g))·q·g cancels the term m.
    const mp_limb_t factor = nmod_neg(nmod_div(c, g.lc(), mod), mod);
    // Modulo 7 with c = 3 and lc(g) = 5, the quotient is 2 and the factor 5; 3 + 5·5 = 28 is then
    // zero.
    if (auto t = work.add_shifted(g, q.data(), factor); !t) return std::unexpected(t.error());
    // The next `find` is given the reducer just used as its start; find_shortest takes no start.
    start = i;
  }
  return rem;
}

}  // namespace

std::optional<ModPoly> mod_image(const ZPoly& p, const Ring& r, nmod_t mod) {
  ModPoly out;
  out.mons.reserve(p.mons.size());
  out.coeffs.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    // Floor division gives a residue in [0, n) for negative coefficients too: −3 modulo 7 is 4.
    const mp_limb_t c = fmpz_fdiv_ui(p.coeffs[i].get(), mod.n);
    if (c == 0) {
      // Dropping the first term would change the leading monomial, so the image is refused; later
      // vanishing terms are just skipped. A zero p gives an empty image, not an absent one.
      if (i == 0) return std::nullopt;
      continue;
    }
    out.push(r, p.mon(r, i), c);
  }
  return out;
}

void ModDomain::normalize(ModPoly& p) const {
  if (p.is_zero() || p.lc() == 1) return;
  const mp_limb_t inv = nmod_inv(p.lc(), mod);
  for (mp_limb_t& c : p.coeffs) c = nmod_mul(c, inv, mod);
}

std::expected<ModPoly, GbFailure> ModDomain::s_poly(const ModPoly& f, const ModPoly& g) const {
  // lm() and lc() need at least one term, so zero inputs must be answered before the kernel runs.
  if (f.is_zero() || g.is_zero()) return ModPoly{};
  return with_mono(r, [&](const auto& k) { return s_poly_with(f, g, k, *this); });
}

std::expected<ModPoly, GbFailure> ModDomain::reduce_picked(ModPoly p, const ReducerPick<ModPoly>& pick) const {
  // p is moved inside the lambda, so this holds only if with_mono calls it once.
  return with_mono(r, [&](const auto& k) { return reduce_picked_with(std::move(p), pick, k, *this); });
}

std::expected<ModPoly, GbFailure> ModDomain::reduce(ModPoly p, const BasicReducerSet<ModPoly>& set,
                                                    ReducerChoice choice) const {
  return with_mono(r, [&](const auto& k) { return reduce_with(std::move(p), set, choice, k, *this); });
}

}  // namespace quorvane::ideal
