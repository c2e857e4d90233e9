/*
 * Converts rational polynomials to sorted integer ones and back, and carries out S-polynomials and
 * reductions on them without fractions. Instead of dividing by a leading coefficient, a step
 * multiplies the working polynomial by a small integer, and the optional `scale` collects those
 * factors so that the rational value can be recovered. The two reduction loops share step_factors
 * for the multipliers of a step and scale_kept_terms for terms already set aside. Each result
 * keeps its terms strictly descending and free of zeros, which the merges and the leading-term
 * accessors depend on.
 */
#include "ideal/zpoly.hpp"

#include "ideal/fmpz_small.hpp"
#include "ideal/geobucket.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace quorvane::ideal {

namespace {

constexpr uint64_t kMaxExponent = std::numeric_limits<uint32_t>::max();

Fmpz fmpz_of(const fmpz* v) {
  Fmpz out;
  fmpz_set(out.get(), v);
  return out;
}

// gcd of all coefficients of the given polynomials, stopping at 1.
void content_of(const ZPoly& p, size_t from, fmpz* g) {
  for (size_t i = from; i < p.size() && !fmpz_is_one(g); ++i) gcd_small(g, g, p.coeffs[i].get());
}

void divide_all(ZPoly& p, size_t from, const fmpz* g) {
  for (size_t i = from; i < p.size(); ++i) divexact_small(p.coeffs[i].get(), p.coeffs[i].get(), g);
}


}  // namespace

// Appends without comparing, so the caller must push in descending order and must not push a zero
// coefficient.
void ZPoly::push(const Ring& r, const uint32_t* m, Fmpz c) {
  mons.insert(mons.end(), m, m + r.stride());
  coeffs.push_back(std::move(c));
}

ZPoly to_zpoly(const GbPoly& p, const Ring& r, mpq_class* scale) {
  // With l the lcm of the denominators, num · (l / den) is an exact integer: x/2 + 1/3 has l = 6
  // and becomes 3x + 2.
  mpz_class l = 1;
  for (const auto& [e, c] : p.terms) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  std::vector<std::pair<std::vector<uint32_t>, mpz_class>> terms;
  terms.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) terms.emplace_back(r.pack(e), mpz_class(c.get_num() * (l / c.get_den())));
  // The term map is not sorted by r's order, and everything downstream takes the first term as the
  // leading one.
  std::sort(terms.begin(), terms.end(),
            [&](const auto& a, const auto& b) { return r.compare(a.first.data(), b.first.data()) > 0; });
  ZPoly out;
  out.mons.reserve(terms.size() * r.stride());
  out.coeffs.reserve(terms.size());
  for (auto& [m, c] : terms) out.push(r, m.data(), fmpz_from_integer(c));
  // Multiplies into the caller's value instead of overwriting it, so `scale` must be initialised,
  // normally to 1.
  if (scale) *scale *= l;
  return out;
}

GbPoly to_gbpoly(const ZPoly& p, const Ring& r, const mpq_class& divisor) {
  GbPoly out = GbPoly::zero(r.n);
  for (size_t i = 0; i < p.size(); ++i) {
    mpq_class c(integer_from_fmpz(p.coeffs[i].get()));
    c /= divisor;
    out.terms.emplace(r.exponents(p.mon(r, i)), std::move(c));
  }
  return out;
}

GbPoly to_monic_gbpoly(const ZPoly& p, const Ring& r) {
  if (p.is_zero()) return GbPoly::zero(r.n);
  return to_gbpoly(p, r, mpq_class(integer_from_fmpz(p.lc())));
}

uint64_t coefficient_bits(const ZPoly& p) {
  uint64_t bits = 0;
  for (const Fmpz& c : p.coeffs) bits += fmpz_bits(c.get());
  return bits;
}

void make_primitive(ZPoly& p) {
  if (p.is_zero()) return;
  Fmpz g;
  content_of(p, 0, g.get());
  // Negating the content moves the sign into the division: −4x + 6 has content 2 and is divided by
  // −2, giving 2x − 3.
  if (fmpz_sgn(p.lc()) < 0) fmpz_neg(g.get(), g.get());
  if (!fmpz_is_one(g.get())) divide_all(p, 0, g.get());
}

ZPoly copy(const ZPoly& p) {
  ZPoly out;
  out.mons = p.mons;
  out.coeffs.reserve(p.size());
  for (const Fmpz& c : p.coeffs) out.coeffs.push_back(fmpz_of(c.get()));
  return out;
}

namespace {

// a·p[from..] − b·q·g[1..], both sides descending, equal monomials combined.
// The coefficients of p are taken over (p is left hollow), so the common case
// of a term passing through unchanged costs no allocation.
std::expected<ZPoly, GbFailure> combine(ZPoly& p, size_t from, const fmpz* a, const ZPoly& g, const uint32_t* q,
                                        const fmpz* b, const Ring& r) {
  const size_t s = r.stride();
  const bool scale_p = !fmpz_is_one(a);
  ZPoly out;
  // Every pass of the merge consumes at least one term and emits at most one, so this bound lets
  // emit write through a raw pointer without growing the array; the surplus is cut off at the end.
  const size_t cap = p.size() - from + g.size();
  out.mons.resize(cap * s);
  out.coeffs.reserve(cap);
  uint32_t* dst = out.mons.data();
  auto emit = [&](const uint32_t* m, Fmpz&& c) {
    std::copy_n(m, s, dst);
    dst += s;
    out.coeffs.push_back(std::move(c));
  };
  std::vector<uint32_t> shifted(s);
  // g starts at its second term because its leading term is the one being cancelled; the caller
  // picks `from` to leave out the matching term of p.
  size_t i = from, j = 1;
  // Keeps q times term j of g in `shifted`, and must run again after each change of j. Running off
  // the end of g counts as success; false means an exponent overflow.
  auto load = [&]() { return j >= g.size() || r.multiply(q, g.mon(r, j), shifted.data()); };
  if (!load()) return std::unexpected(exponent_overflow());
  while (i < p.size() || j < g.size()) {
    // An exhausted side is ruled out before compare runs, so neither a term past the end of p nor
    // a stale `shifted` is read.
    const int c = i >= p.size() ? -1 : j >= g.size() ? 1 : r.compare(p.mon(r, i), shifted.data());
    if (c > 0) {
      Fmpz& v = p.coeffs[i];
      if (scale_p) mul_small(v.get(), v.get(), a);
      emit(p.mon(r, i), std::move(v));
      ++i;
      continue;
    }
    if (c == 0) {
      Fmpz& v = p.coeffs[i];
      if (scale_p) mul_small(v.get(), v.get(), a);
      submul_small(v.get(), g.coeffs[j].get(), b);
      // Terms that cancel are dropped here; a stored zero would break is_zero and the meaning of
      // lc.
      if (!fmpz_is_zero(v.get())) emit(shifted.data(), std::move(v));
      ++i;
    } else {
      Fmpz v;
      fmpz_mul(v.get(), g.coeffs[j].get(), b);
      fmpz_neg(v.get(), v.get());
      emit(shifted.data(), std::move(v));
    }
    ++j;
    if (!load()) return std::unexpected(exponent_overflow());
  }
  out.mons.resize(size_t(dst - out.mons.data()));
  return out;
}

// The multipliers of one fraction-free step cancelling the term c·m by g:
// a·p − b·q·g with a = lc(g)/gcd > 0 and b = c/gcd; returns a and −b.
void step_factors(const fmpz* lc_g, const fmpz* c, Fmpz& a, Fmpz& minus_b) {
  // With lc(g) = −4 and c = 6 the gcd is 2, and the signs are arranged to give a = 2 and −b = 3,
  // so 2·6 + 3·(−4) = 0. A positive a never flips the sign of the terms it scales.
  Fmpz gcd;
  gcd_small(gcd.get(), lc_g, c);
  divexact_small(a.get(), lc_g, gcd.get());
  divexact_small(minus_b.get(), c, gcd.get());
  if (fmpz_sgn(a.get()) < 0) fmpz_neg(a.get(), a.get());
  else fmpz_neg(minus_b.get(), minus_b.get());
}

// Kept terms are scaled lazily: term i must be multiplied by every factor of a
// step taken after it was kept (factors[kept_at[i]..]).
void scale_kept_terms(ZPoly& rem, const std::vector<size_t>& kept_at, const std::vector<Fmpz>& factors) {
  // Walks backwards with a running product, which works because kept_at never decreases. For
  // factors {2, 3} and kept_at {0, 1, 2}, the last term is multiplied by 1, the middle one by 3
  // and the first by 6.
  Fmpz multiplier;
  fmpz_one(multiplier.get());
  size_t t = factors.size();
  for (size_t i = rem.size(); i-- > 0;) {
    for (; t > kept_at[i]; --t) fmpz_mul(multiplier.get(), multiplier.get(), factors[t - 1].get());
    if (!fmpz_is_one(multiplier.get())) fmpz_mul(rem.coeffs[i].get(), rem.coeffs[i].get(), multiplier.get());
  }
}

}  // namespace

std::expected<ZPoly, GbFailure> s_poly(const ZPoly& f, const ZPoly& g, const Ring& r) {
  if (f.is_zero() || g.is_zero()) return ZPoly{};
  const size_t s = r.stride();
  std::vector<uint32_t> l(s), uf(s), ug(s);
  for (size_t i = 1; i < s; ++i) l[i] = std::max(f.lm()[i], g.lm()[i]);
  // The degree of the lcm must be summed afresh, in 64 bits: x^2·y and x·y^3 have degrees 3 and 4,
  // but their lcm x^2·y^3 has degree 5.
  uint64_t degree = 0;
  for (size_t i = 1; i < s; ++i) degree += l[i];
  if (degree > kMaxExponent) return std::unexpected(exponent_overflow());
  l[0] = uint32_t(degree);
  r.quotient(l.data(), f.lm(), uf.data());
  r.quotient(l.data(), g.lm(), ug.data());
  // Leading coefficients 4 and 6 get the multipliers 3 and 2, so both leading terms become 12 and
  // cancel; combine can then skip them on both sides.
  Fmpz gcd, a, b;
  fmpz_gcd(gcd.get(), f.lc(), g.lc());
  fmpz_divexact(a.get(), g.lc(), gcd.get());
  fmpz_divexact(b.get(), f.lc(), gcd.get());
  // a·uf·f − b·ug·g: shift f first, then combine its tail against g's.
  ZPoly sf;
  sf.mons.resize(f.mons.size());
  sf.coeffs.reserve(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    // The lcm fitting is not enough: under Lex a tail term may have a higher degree than the
    // leading one and overflow here.
    if (!r.multiply(uf.data(), f.mon(r, i), sf.mons.data() + i * s)) return std::unexpected(exponent_overflow());
    sf.coeffs.push_back(fmpz_of(f.coeffs[i].get()));
  }
  auto out = combine(sf, 1, a.get(), g, ug.data(), b.get(), r);
  if (out) make_primitive(*out);
  return out;
}

std::expected<ZPoly, GbFailure> reduce_full(ZPoly p, const ReducerSet& g, const Ring& r, mpq_class* scale,
                                            ReducerChoice choice) {
  GeoBucket work(r);
  work.add(std::move(p));
  // Kept terms are scaled lazily: term i must be multiplied by every factor of
  // a step taken after it was kept (factors[kept_at[i]..]).
  ZPoly rem;
  std::vector<size_t> kept_at;
  std::vector<Fmpz> factors;
  size_t start = 0;
  StepCounter counter;
  std::vector<uint32_t> m, q(r.stride());
  Fmpz c;
  // Terms come out in descending order, so pushing the irreducible ones keeps rem sorted without a
  // later sort.
  while (work.pop_leading(m, c)) {
    const size_t k = choice == ReducerChoice::Shortest ? g.find_shortest(m.data()) : g.find(m.data(), start);
    // Every term taken is charged, kept or reduced: the search for its reducer
    // reads the whole set.
    if (auto t = counter.tick(g.size() + work.take_work()); !t) return std::unexpected(t.error());
    if (k == g.size()) {
      rem.push(r, m.data(), std::move(c));
      kept_at.push_back(factors.size());
      continue;
    }
    const ZPoly& red = g[k];
    Fmpz a, b;
    step_factors(red.lc(), c.get(), a, b);
    // The remaining work is scaled before the multiple of red's tail is added, since −b was
    // computed for the scaled polynomial. The popped term is already out of the bucket and cancels
    // exactly, hence the tail from index 1.
    work.scale(a.get());
    r.quotient(m.data(), red.lm(), q.data());
    if (auto t = work.add_shifted(red, 1, q.data(), b.get()); !t) return std::unexpected(t.error());
    if (!fmpz_is_one(a.get())) factors.push_back(std::move(a));
    // The round-robin search resumes at the reducer used last; the shortest choice ignores this.
    start = k;
  }
  scale_kept_terms(rem, kept_at, factors);
  if (scale)
    for (const Fmpz& f : factors) *scale *= mpq_class(integer_from_fmpz(f.get()));
  return rem;
}

// Runs the same lazy scaling as reduce_full, but `pick` decides the reducer, and its leading
// monomial must divide the term it is given. No scale is reported, because making the result
// primitive discards the constant factor anyway.
std::expected<ZPoly, GbFailure> ZDomain::reduce_picked(ZPoly p, const ReducerPick<ZPoly>& pick) const {
  GeoBucket work(r);
  work.add(std::move(p));
  ZPoly rem;
  std::vector<size_t> kept_at;
  std::vector<Fmpz> factors;
  StepCounter counter;
  std::vector<uint32_t> m, q(r.stride());
  Fmpz c;
  while (work.pop_leading(m, c)) {
    const ZPoly* g = pick(m.data());
    if (auto t = counter.tick(work.take_work()); !t) return std::unexpected(t.error());
    if (!g) {
      rem.push(r, m.data(), std::move(c));
      kept_at.push_back(factors.size());
      continue;
    }
    Fmpz a, b;
    step_factors(g->lc(), c.get(), a, b);
    work.scale(a.get());
    r.quotient(m.data(), g->lm(), q.data());
    if (auto t = work.add_shifted(*g, 1, q.data(), b.get()); !t) return std::unexpected(t.error());
    if (!fmpz_is_one(a.get())) factors.push_back(std::move(a));
  }
  scale_kept_terms(rem, kept_at, factors);
  make_primitive(rem);
  return rem;
}

bool ZDomain::swelled(const ZPoly& p) const {
  // A ceiling of 0 switches the test off; otherwise a coefficient of exactly ceiling_bits bits
  // still passes.
  if (ceiling_bits == 0) return false;
  return std::any_of(p.coeffs.begin(), p.coeffs.end(),
                     [&](const Fmpz& c) { return slong(fmpz_bits(c.get())) > ceiling_bits; });
}

}  // namespace quorvane::ideal
