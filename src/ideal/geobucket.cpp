/*
 * Keeps a polynomial under reduction as a sum of sorted pieces: bucket k holds at most 4^(k+1)
 * terms and stands for its factor times the terms from head on. add and add_shifted merge a new
 * piece into the bucket matching its length, and place carries a result that has grown too long
 * upward. scale touches only the factors. One monomial may sit in several buckets, so the true
 * leading coefficient is known only once pop_leading has summed the matching heads. Merges recycle
 * storage through spare_ and charge their arithmetic to work_.
 */
#include "ideal/geobucket.hpp"

#include <algorithm>

#include "ideal/fmpz_small.hpp"
#include "ideal/mono_kernels.hpp"

namespace quorvane::ideal {

namespace {

// Grows fourfold: 4, 16 and 64 terms for k = 0, 1 and 2.
constexpr size_t capacity(size_t k) { return size_t(4) << (2 * k); }

template <class M>
const uint32_t* mon_at(const ZPoly& p, size_t i, const M& k) {
  return p.mons.data() + i * k.stride();
}

// The coefficients of a merge's output, written in place: sized up front for
// the most terms (zeros, which cost nothing to make or drop), trimmed at the end.
class CoeffSink {
 public:
  CoeffSink(std::vector<Fmpz>& out, size_t most) : out_(out) {
    out_.clear();
    out_.resize(most);
    at_ = out_.data();
  }
  // Takes c over, leaving zero in its place.
  void take(Fmpz& c) { fmpz_swap((at_++)->get(), c.get()); }
  // The next slot, zero, to be written.
  fmpz* next() { return (at_++)->get(); }
  // Cuts off the slots left unused where terms combined or cancelled.
  void finish() { out_.resize(size_t(at_ - out_.data())); }

 private:
  std::vector<Fmpz>& out_;
  // Points into out_, so that vector must not be resized by others before finish().
  Fmpz* at_;
};

// The smallest bucket that can hold the length: 4 gives 0, 5 gives 1, 17 gives 2.
size_t bucket_for(size_t length) {
  size_t k = 0;
  while (capacity(k) < length) ++k;
  return k;
}

// out := a·x[from..] + y, both descending; the coefficients of x and y are
// taken over, out's storage is reused.
template <class M>
void merge(ZPoly& out, ZPoly& x, size_t from, const fmpz* a, ZPoly& y, const M& k, uint64_t& work) {
  const size_t s = k.stride();
  const bool scaled = !fmpz_is_one(a);
  const uint64_t a_limbs = scaled ? limbs_of(a) : 0;
  const size_t most = x.size() - from + y.size();
  if (out.mons.size() < most * s) out.mons.resize(most * s);
  CoeffSink sink(out.coeffs, most);
  uint32_t* dst = out.mons.data();
  size_t i = from, j = 0;
  while (i < x.size() || j < y.size()) {
    // An exhausted side loses the comparison, so the rest of the other side is drained in order.
    const int c = i >= x.size() ? -1 : j >= y.size() ? 1 : k.compare(mon_at(x, i, k), mon_at(y, j, k));
    if (c >= 0) {
      Fmpz& v = x.coeffs[i];
      work += scaled ? coefficient_work(limbs_of(v.get()), a_limbs) : 1;
      if (scaled) mul_small(v.get(), v.get(), a);
      if (c == 0) {
        work += limbs_of(y.coeffs[j].get());
        add_small(v.get(), y.coeffs[j].get());
      }
      // A cancelled term skips both its monomial and its coefficient, which keeps the two output
      // arrays in step.
      if (!fmpz_is_zero(v.get())) {
        k.copy(mon_at(x, i, k), dst);
        dst += s;
        sink.take(v);
      }
      ++i;
      if (c == 0) ++j;
      continue;
    }
    k.copy(mon_at(y, j, k), dst);
    dst += s;
    sink.take(y.coeffs[j]);
    ++work;
    ++j;
  }
  sink.finish();
}

// out := a·x[from..] + c·q·g[gfrom..] (q a monomial), x's coefficients taken
// over: the multiple of g is formed as it is merged, never stored on its own;
// `next` holds its pending monomial. False on exponent overflow.
template <class M>
bool merge_shifted(ZPoly& out, ZPoly& x, size_t from, const fmpz* a, const ZPoly& g, size_t gfrom,
                   const uint32_t* q, const fmpz* c, const M& k, uint32_t* next, uint64_t& work) {
  const size_t s = k.stride();
  const bool scaled = !fmpz_is_one(a);
  const uint64_t a_limbs = scaled ? limbs_of(a) : 0, c_limbs = limbs_of(c);
  const size_t most = x.size() - from + g.size() - gfrom;
  if (out.mons.size() < most * s) out.mons.resize(most * s);
  CoeffSink sink(out.coeffs, most);
  uint32_t* dst = out.mons.data();
  size_t i = from, j = gfrom;
  // Reads g before the loop tests j, so gfrom must be below g.size(); add_shifted returns early
  // when it is not.
  if (!k.multiply(q, mon_at(g, j, k), next)) return false;
  while (i < x.size() || j < g.size()) {
    const int cmp = i >= x.size() ? -1 : j >= g.size() ? 1 : k.compare(mon_at(x, i, k), next);
    if (cmp >= 0) {
      Fmpz& v = x.coeffs[i];
      work += scaled ? coefficient_work(limbs_of(v.get()), a_limbs) : 1;
      if (scaled) mul_small(v.get(), v.get(), a);
      if (cmp == 0) {
        work += coefficient_work(limbs_of(g.coeffs[j].get()), c_limbs);
        addmul_small(v.get(), g.coeffs[j].get(), c);
      }
      if (!fmpz_is_zero(v.get())) {
        k.copy(mon_at(x, i, k), dst);
        dst += s;
        sink.take(v);
      }
      ++i;
      // Only x advanced, so the monomial in `next` is still pending and must not be recomputed or
      // skipped.
      if (cmp != 0) continue;
    } else {
      work += coefficient_work(limbs_of(g.coeffs[j].get()), c_limbs);
      // There is no zero test on this path: it relies on c and the coefficients of g being
      // non-zero.
      mul_small(sink.next(), g.coeffs[j].get(), c);
      k.copy(next, dst);
      dst += s;
    }
    if (++j < g.size() && !k.multiply(q, mon_at(g, j, k), next)) return false;
  }
  sink.finish();
  return true;
}

}  // namespace

// Merges p into bucket k, empties that bucket, and either stores the result there or moves on to
// the next one with it. For example, 3 live terms in bucket 0 merged with 4 others may give 7,
// over the capacity of 4, so the result goes on to bucket 1, which holds 16. The factor is applied
// during the merge, so a stored result starts again with factor one.
void GeoBucket::place(ZPoly p, size_t k) {
  while (true) {
    if (buckets_.size() <= k) buckets_.resize(k + 1);
    Bucket& b = buckets_[k];
    if (b.live() > 0) {
      if (fmpz_is_zero(b.factor.get())) fmpz_one(b.factor.get());
      with_mono(ring_, [&](const auto& k) { merge(spare_, b.poly, b.head, b.factor.get(), p, k, work_); });
      std::swap(p, spare_);
    }
    // The larger storage is kept as the spare; the bucket is emptied.
    if (spare_.mons.capacity() < b.poly.mons.capacity()) std::swap(spare_, b.poly);
    b.poly.coeffs.clear();
    b.head = 0;
    fmpz_one(b.factor.get());
    if (p.size() <= capacity(k)) {
      b.poly = std::move(p);
      return;
    }
    ++k;
  }
}

void GeoBucket::add(ZPoly p) {
  if (p.is_zero()) return;
  // The bucket is chosen before p is moved: argument evaluation order is unspecified.
  const size_t k = bucket_for(p.size());
  place(std::move(p), k);
}

std::expected<void, GbFailure> GeoBucket::add_shifted(const ZPoly& g, size_t from, const uint32_t* q, const fmpz* c) {
  if (from >= g.size()) return {};
  const size_t k = bucket_for(g.size() - from);
  if (k < buckets_.size() && buckets_[k].live() > 0) {
    Bucket& b = buckets_[k];
    if (fmpz_is_zero(b.factor.get())) fmpz_one(b.factor.get());
    ZPoly out = std::move(spare_);
    next_.resize(ring_.stride());
    const bool fits = with_mono(ring_, [&](const auto& k) {
      return merge_shifted(out, b.poly, b.head, b.factor.get(), g, from, q, c, k, next_.data(), work_);
    });
    if (!fits) return std::unexpected(exponent_overflow());
    spare_ = std::move(b.poly);
    b.poly = ZPoly{};
    // Reset together with the emptied poly: live() subtracts head from the size in unsigned
    // arithmetic and would wrap on a stale head.
    b.head = 0;
    fmpz_one(b.factor.get());
    // place may grow buckets_ and invalidate b, so b is not used from here on.
    place(std::move(out), k);
    return {};
  }
  const size_t s = ring_.stride();
  // The multiple goes to an empty bucket: it is built in the spare storage.
  ZPoly t = std::move(spare_);
  if (t.mons.size() < (g.size() - from) * s) t.mons.resize((g.size() - from) * s);
  CoeffSink sink(t.coeffs, g.size() - from);
  const uint64_t c_limbs = limbs_of(c);
  // Multiplying by a single monomial preserves the order, so the terms come out descending without
  // a sort.
  const bool fits = with_mono(ring_, [&](const auto& k) {
    for (size_t i = from; i < g.size(); ++i) {
      if (!k.multiply(q, mon_at(g, i, k), t.mons.data() + (i - from) * s)) return false;
      work_ += coefficient_work(limbs_of(g.coeffs[i].get()), c_limbs);
      mul_small(sink.next(), g.coeffs[i].get(), c);
    }
    return true;
  });
  if (!fits) return std::unexpected(exponent_overflow());
  sink.finish();
  add(std::move(t));
  return {};
}

// Costs one multiplication per live bucket, not per term; the factor reaches the coefficients when
// the bucket is next merged or popped. The multiplier must be non-zero, because the other methods
// read a zero factor as one.
void GeoBucket::scale(const fmpz* a) {
  if (fmpz_is_one(a)) return;
  for (Bucket& b : buckets_)
    if (b.live() > 0) {
      if (fmpz_is_zero(b.factor.get())) fmpz_one(b.factor.get());
      fmpz_mul(b.factor.get(), b.factor.get(), a);
    }
}

bool GeoBucket::pop_leading(std::vector<uint32_t>& m, Fmpz& c) {
  m.resize(ring_.stride());
  return with_mono(ring_, [&](const auto& k) {
    while (true) {
      const uint32_t* best = nullptr;
      for (const Bucket& b : buckets_)
        if (b.live() > 0 && (!best || k.compare(mon_at(b.poly, b.head, k), best) > 0)) best = mon_at(b.poly, b.head, k);
      if (!best) return false;
      // m keeps the monomial fixed while the heads it is compared with move forward.
      k.copy(best, m.data());
      fmpz_zero(c.get());
      for (Bucket& b : buckets_) {
        if (b.live() == 0 || k.compare(mon_at(b.poly, b.head, k), m.data()) != 0) continue;
        if (fmpz_is_zero(b.factor.get())) fmpz_one(b.factor.get());
        work_ += coefficient_work(limbs_of(b.poly.coeffs[b.head].get()), limbs_of(b.factor.get()));
        addmul_small(c.get(), b.poly.coeffs[b.head].get(), b.factor.get());
        ++b.head;
      }
      // Heads can cancel: 6 with factor 2 and -4 with factor 3 sum to zero. The search then goes
      // on with the next monomial, as the heads have already moved past this one.
      if (!fmpz_is_zero(c.get())) return true;
    }
  });
}

}  // namespace quorvane::ideal
