#include "ideal/modular_basis.hpp"

#include <flint/fmpq.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <random>

#include "ideal/basis_check.hpp"


namespace quorvane::ideal {

namespace {

// Primes tried before the exact loop takes over.
constexpr size_t kMaxPrimes = 32;
// Primes tried for the insertion order of a basis lifted through the homogenised inputs.
constexpr size_t kOrderPrimes = 3;
// Candidates checked over Q before the exact loop takes over.
constexpr size_t kMaxChecks = 3;
// Bits of the modulus a reconstruction must leave unused to be checked at
// once; a tighter one waits for the next prime to agree with it.
constexpr slong kHeightMargin = 20;

// The images of one sequence of leading monomials, combined so far.
struct Lift {
  std::vector<uint32_t> key;  // the leading monomials in insertion order, packed
  size_t primes = 0;
  Fmpz modulus;
  std::vector<std::vector<uint32_t>> mons;  // per polynomial, descending
  std::vector<std::vector<Fmpz>> residues;  // in [0, modulus)
  std::optional<std::vector<ZPoly>> candidate;
};

std::vector<uint32_t> key_of(const std::vector<ModPoly>& basis, const Ring& r) {
  std::vector<uint32_t> key;
  for (const ModPoly& p : basis) key.insert(key.end(), p.lm(), p.lm() + r.stride());
  return key;
}

// Folds one image into the lift: residues of monomials missing on one side are zero there.
void combine(Lift& lift, const std::vector<ModPoly>& image, const Ring& r, mp_limb_t p) {
  const size_t s = r.stride();
  if (lift.primes == 0) {
    lift.mons.resize(image.size());
    lift.residues.resize(image.size());
    fmpz_one(lift.modulus.get());
  }
  Fmpz zero;
  for (size_t k = 0; k < image.size(); ++k) {
    const ModPoly& g = image[k];
    const std::vector<uint32_t>& old_mons = lift.mons[k];
    std::vector<Fmpz>& old = lift.residues[k];
    std::vector<uint32_t> mons;
    std::vector<Fmpz> res;
    size_t i = 0, j = 0;
    const size_t n_old = old.size();
    while (i < n_old || j < g.size()) {
      const int c = i >= n_old ? -1 : j >= g.size() ? 1 : r.compare(old_mons.data() + i * s, g.mon(r, j));
      Fmpz v;
      const fmpz* r1 = c >= 0 ? old[i].get() : zero.get();
      const mp_limb_t r2 = c <= 0 ? g.coeffs[j] : 0;
      fmpz_CRT_ui(v.get(), r1, lift.modulus.get(), r2, p, 0);
      const uint32_t* m = c >= 0 ? old_mons.data() + i * s : g.mon(r, j);
      mons.insert(mons.end(), m, m + s);
      res.push_back(std::move(v));
      if (c >= 0) ++i;
      if (c <= 0) ++j;
    }
    lift.mons[k] = std::move(mons);
    old = std::move(res);
  }
  fmpz_mul_ui(lift.modulus.get(), lift.modulus.get(), p);
  ++lift.primes;
}

// The primitive integer polynomials whose monic forms have these residues;
// absent when a coefficient has no small enough rational. `tight` is set when
// some coefficient leaves less than the margin of the modulus unused.
std::expected<std::optional<std::vector<ZPoly>>, GbFailure> reconstruct(const Lift& lift, const Ring& r, bool& tight) {
  const size_t s = r.stride();
  const slong budget_bits = fmpz_bits(lift.modulus.get()) - kHeightMargin;
  tight = false;
  std::vector<ZPoly> out;
  Fmpz num, den, l, g;
  for (size_t k = 0; k < lift.residues.size(); ++k) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    const std::vector<Fmpz>& res = lift.residues[k];
    std::vector<Fmpz> nums, dens;
    fmpz_one(l.get());
    for (const Fmpz& a : res) {
      if (!_fmpq_reconstruct_fmpz(num.get(), den.get(), a.get(), lift.modulus.get())) return std::nullopt;
      if (slong(fmpz_bits(num.get()) + fmpz_bits(den.get())) > budget_bits) tight = true;
      fmpz_lcm(l.get(), l.get(), den.get());
      nums.push_back(std::move(num));
      dens.push_back(std::move(den));
      num = Fmpz();
      den = Fmpz();
    }
    ZPoly p;
    for (size_t i = 0; i < res.size(); ++i) {
      if (fmpz_is_zero(nums[i].get())) continue;
      Fmpz c;
      fmpz_divexact(c.get(), l.get(), dens[i].get());
      fmpz_mul(c.get(), c.get(), nums[i].get());
      p.push(r, lift.mons[k].data() + i * s, std::move(c));
    }
    if (p.is_zero()) return std::nullopt;
    make_primitive(p);
    out.push_back(std::move(p));
  }
  return out;
}

// Whether the candidate's monic images modulo p are exactly this image.
bool agrees(const std::vector<ZPoly>& candidate, const std::vector<ModPoly>& image, const Ring& r, nmod_t mod) {
  if (candidate.size() != image.size()) return false;
  const ModDomain d{r, mod};
  for (size_t k = 0; k < image.size(); ++k) {
    auto p = mod_image(candidate[k], r, mod);
    if (!p) return false;
    d.normalize(*p);
    if (p->mons != image[k].mons || p->coeffs != image[k].coeffs) return false;
  }
  return true;
}

// The engine's run on the images of the inputs mod p; none when p divides an
// input's leading coefficient (its image would have another leading monomial).
std::expected<std::optional<std::vector<ModPoly>>, GbFailure> image_run(const std::vector<ZPoly>& inputs, const Ring& r,
                                                                        mp_limb_t p, ImageEngine engine,
                                                                        EngineStats& stats) {
  nmod_t mod;
  nmod_init(&mod, p);
  std::vector<ModPoly> images;
  for (const ZPoly& f : inputs)
    if (auto image = mod_image(f, r, mod)) images.push_back(std::move(*image));
  if (images.size() != inputs.size()) return std::nullopt;
  auto basis = engine(std::move(images), ModDomain{r, mod}, stats);
  if (!basis) return std::unexpected(basis.error());
  return std::move(*basis);
}

// The lifted basis of homogeneous inputs, in the insertion order of the
// engine's exact run.
std::expected<std::optional<std::vector<ZPoly>>, GbFailure> lift_homogeneous(const std::vector<ZPoly>& inputs,
                                                                             const Ring& r, ImageEngine engine,
                                                                             EngineStats& stats,
                                                                             const std::vector<mp_limb_t>& pinned) {
  std::vector<Lift> lifts;
  size_t checks = 0, images_run = 0;
  for (size_t tried = 0; tried < kMaxPrimes; ++tried) {
    const mp_limb_t p = tried < pinned.size() ? pinned[tried] : random_prime();
    EngineStats run_stats;
    auto image = image_run(inputs, r, p, engine, run_stats);
    if (!image) return std::unexpected(image.error());
    if (!*image) continue;
    if (images_run++ == 0) stats = run_stats;
    const std::vector<ModPoly>& basis = **image;
    nmod_t mod;
    nmod_init(&mod, p);
    std::vector<uint32_t> key = key_of(basis, r);
    auto it = std::find_if(lifts.begin(), lifts.end(), [&](const Lift& l) { return l.key == key; });
    if (it == lifts.end()) {
      lifts.emplace_back();
      it = std::prev(lifts.end());
      it->key = std::move(key);
    }
    Lift& lift = *it;
    bool check = false;
    if (lift.candidate && agrees(*lift.candidate, basis, r, mod)) {
      check = true;
    } else {
      lift.candidate.reset();
      combine(lift, basis, r, p);
      // Only the sequence seen for more primes than any other is lifted.
      const bool leads = std::all_of(lifts.begin(), lifts.end(),
                                     [&](const Lift& l) { return &l == &lift || l.primes < lift.primes; });
      if (!leads) continue;
      bool tight = false;
      auto candidate = reconstruct(lift, r, tight);
      if (!candidate) return std::unexpected(candidate.error());
      if (!*candidate) continue;
      lift.candidate = std::move(**candidate);
      check = !tight && lift.primes >= 2;
    }
    if (!check) continue;
    auto ok = is_basis_holding(*lift.candidate, inputs, r);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) {
      stats.lifted = true;
      return std::move(lift.candidate);
    }
    lift.candidate.reset();
    if (++checks == kMaxChecks) break;
  }
  return std::nullopt;
}

// f times powers of the new last variable of `rh`, to the degree of its leading
// term. Graded orders keep the terms' order: at one degree, the larger the
// degree in the old variables the higher the term.
ZPoly homogenise(const ZPoly& f, const Ring& r, const Ring& rh) {
  ZPoly out;
  out.mons.reserve(f.size() * rh.stride());
  const uint32_t top = f.lm()[0];
  for (size_t i = 0; i < f.size(); ++i) {
    const uint32_t* m = f.mon(r, i);
    out.mons.push_back(top);
    out.mons.insert(out.mons.end(), m + 1, m + r.stride());
    out.mons.push_back(top - m[0]);
    Fmpz c;
    fmpz_set(c.get(), f.coeffs[i].get());
    out.coeffs.push_back(std::move(c));
  }
  return out;
}

// f with the last variable of `rh` set to 1: the terms of a homogeneous
// polynomial stay distinct and in order.
ZPoly dehomogenise(const ZPoly& f, const Ring& rh, const Ring& r) {
  ZPoly out;
  out.mons.reserve(f.size() * r.stride());
  for (size_t i = 0; i < f.size(); ++i) {
    const uint32_t* m = f.mon(rh, i);
    out.mons.push_back(m[0] - m[rh.n]);
    out.mons.insert(out.mons.end(), m + 1, m + rh.n);
    Fmpz c;
    fmpz_set(c.get(), f.coeffs[i].get());
    out.coeffs.push_back(std::move(c));
  }
  return out;
}

// The reduced basis listed in the insertion order of the engine's exact run on
// the inputs: an image run with the same pairs and reducers lists the same
// leading monomials in that order when the prime is lucky. Absent when no
// image within a few primes has the basis's leading monomials.
std::expected<std::optional<std::vector<ZPoly>>, GbFailure> in_run_order(std::vector<ZPoly> basis,
                                                                         const std::vector<ZPoly>& inputs,
                                                                         const Ring& r, ImageEngine engine) {
  for (size_t tried = 0; tried < kOrderPrimes; ++tried) {
    EngineStats run_stats;
    auto run = image_run(inputs, r, random_prime(), engine, run_stats);
    if (!run) return std::unexpected(run.error());
    if (!*run) continue;
    const std::vector<ModPoly>* image = &**run;
    if (image->size() != basis.size()) continue;
    // Leading monomials of a reduced basis are distinct: each image element names one.
    std::vector<size_t> at;
    std::vector<bool> taken(basis.size(), false);
    for (const ModPoly& p : *image) {
      size_t k = 0;
      while (k < basis.size() && (taken[k] || r.compare(basis[k].lm(), p.lm()) != 0)) ++k;
      if (k == basis.size()) break;
      taken[k] = true;
      at.push_back(k);
    }
    if (at.size() != basis.size()) continue;
    std::vector<ZPoly> listed;
    for (size_t k : at) listed.push_back(std::move(basis[k]));
    return listed;
  }
  return std::nullopt;
}

}  // namespace

mp_limb_t random_prime() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const mp_limb_t start = (UWORD(1) << 62) | (rng() >> 2);
  return n_nextprime(start, 1);
}

bool all_homogeneous(const std::vector<ZPoly>& polys, const Ring& r) {
  for (const ZPoly& p : polys)
    for (size_t i = 1; i < p.size(); ++i)
      if (p.mon(r, i)[0] != p.lm()[0]) return false;
  return true;
}

std::expected<std::optional<std::vector<ZPoly>>, GbFailure> modular_basis(const std::vector<ZPoly>& inputs,
                                                                          const Ring& r, ImageEngine engine,
                                                                          EngineStats& stats,
                                                                          const std::vector<mp_limb_t>& pinned) {
  std::optional<std::vector<ZPoly>> basis;
  if (all_homogeneous(inputs, r)) {
    auto lifted = lift_homogeneous(inputs, r, engine, stats, pinned);
    if (!lifted) return std::unexpected(lifted.error());
    basis = std::move(*lifted);
  } else {
    // A lucky prime's basis passes the check for an ideal larger than the
    // inputs' one too; only for homogeneous ideals do the Hilbert functions
    // rule that out. So the homogenised ideal is lifted: for a graded order
    // its basis with the new variable set to 1 is a Gröbner basis of the inputs' ideal.
    const Ring rh{r.n + 1, r.order, true};
    std::vector<ZPoly> homogeneous;
    for (const ZPoly& f : inputs) homogeneous.push_back(homogenise(f, r, rh));
    auto lifted = lift_homogeneous(homogeneous, rh, engine, stats, pinned);
    if (!lifted) return std::unexpected(lifted.error());
    if (!*lifted) return std::nullopt;
    stats.homogenised = true;
    std::vector<ZPoly> g;
    for (const ZPoly& p : **lifted) g.push_back(dehomogenise(p, rh, r));
    auto reduced = reduce_basis(std::move(g), r);
    if (!reduced) return std::unexpected(reduced.error());
    auto listed = in_run_order(std::move(*reduced), inputs, r, engine);
    if (!listed) return std::unexpected(listed.error());
    basis = std::move(*listed);
  }
  return basis;
}

}  // namespace quorvane::ideal
