#include "poly/nmod_factor_staged.hpp"

#include <flint/fmpz.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget_step.hpp"
#include "flint/integer.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

namespace {

using Poly = std::unique_ptr<NmodPoly>;

Poly make(ulong p) { return std::make_unique<NmodPoly>(p); }

Poly copy(const nmod_poly_t f) {
  Poly out = make(f->mod.n);
  nmod_poly_set(out->p, f);
  return out;
}

// The inverse of f reversed, as nmod_poly_mulmod_preinv wants it.
Poly reverse_inverse(const nmod_poly_t f) {
  Poly out = make(f->mod.n);
  nmod_poly_reverse(out->p, f, f->length);
  nmod_poly_inv_series(out->p, out->p, f->length);
  return out;
}

// The work of the steps below, in the steps of the priced calls, as they
// typically take it (charged to a meter over the whole run, not to refuse one
// call before it starts, the estimates follow the measured times rather than
// bound them), for a modulus f of length n and a b-bit modulus: a product
// modulo f as B/100 steps for the B = 2n(2b + log2 n + 1) bits of its packed
// product, times (B/10^5)^0.6 past 10^5 bits, where memory slows it (modulo
// 2^61 − 1: 9 µs at n = 100, priced 16 µs; 11 ms at 10^4, priced 11 ms;
// modulo 7: 2.6 µs at 100, priced 1.6 µs; 37 ms at 10^5, priced 28 ms), a
// half-gcd with f as log2 n such products (0.36 s at 10^5 modulo 7, priced
// 0.47 s), and a composition by Brent–Kung's precomputed matrix (or the
// matrix itself) as n^2·max(b, 8)/160 steps (modulo 2^61 − 1: 0.21 ms at
// n = 100, priced 0.23 ms; 1.4 s at 10^4, priced 1.5 s; modulo 7: 0.2 s at
// 10^4, priced 0.3 s).
double mulmod_steps(const nmod_poly_t f) {
  const double n = double(std::max<slong>(f->length, 1)), bits = double(FLINT_BIT_COUNT(f->mod.n));
  const double packed = 2 * n * (2 * bits + std::log2(n) + 1);
  return packed / 100 * std::pow(std::max(packed / 1e5, 1.0), 0.6);
}
double gcd_with_steps(const nmod_poly_t f) { return std::log2(double(std::max<slong>(f->length, 2))) * mulmod_steps(f); }
double composition_steps(const nmod_poly_t f) {
  const double n = double(f->length), bits = double(FLINT_BIT_COUNT(f->mod.n));
  return n * n * std::max(bits, 8.0) / 160;
}

// base^e mod f (base reduced), one modular product per budget step.
void powmod(nmod_poly_t out, const nmod_poly_t base, const fmpz_t e, const nmod_poly_t f, const nmod_poly_t finv,
            WorkMeter& meter) {
  Poly acc = make(f->mod.n);
  nmod_poly_one(acc->p);
  for (slong bit = slong(fmpz_bits(e)); bit-- > 0;) {
    meter.charge(1.5 * mulmod_steps(f));  // a square, and a product for half the bits
    nmod_poly_mulmod_preinv(acc->p, acc->p, acc->p, f, finv);
    if (fmpz_tstbit(e, ulong(bit))) nmod_poly_mulmod_preinv(acc->p, acc->p, base, f, finv);
  }
  nmod_poly_swap(out, acc->p);
}

// Up to this degree the Frobenius map is applied by Brent–Kung composition
// (its matrix has about √n·n entries); above it by powering.
constexpr slong kComposeDegree = 16384;

// h ↦ h^p on ℤ/pℤ[x]/(f), f monic of degree at least 1.
class Frobenius {
 public:
  // x_p: x^p modulo a multiple of f, or null to compute it.
  Frobenius(const nmod_poly_t f, const nmod_poly_t x_p, WorkMeter& meter)
      : meter_(meter), f_(copy(f)), finv_(reverse_inverse(f)), x_p_(make(f->mod.n)) {
    fmpz_set_ui(p_.get(), f->mod.n);
    if (x_p) {
      nmod_poly_rem(x_p_->p, x_p, f);
    } else {
      Poly x = make(f->mod.n);
      nmod_poly_set_coeff_ui(x->p, 1, 1);
      nmod_poly_rem(x->p, x->p, f);
      powmod(x_p_->p, x->p, p_.get(), f, finv_->p, meter);
    }
    const slong n = nmod_poly_degree(f);
    if (n > kComposeDegree) return;
    const slong rows = slong(n_sqrt(ulong(n))) + 1;
    meter.charge(composition_steps(f));
    matrix_ = std::make_unique<NmodMat>(rows, n, f->mod.n);
    nmod_poly_precompute_matrix(matrix_->m, x_p_->p, f, finv_->p);
  }
  const nmod_poly_struct* x_p() const { return x_p_->p; }
  const nmod_poly_struct* finv() const { return finv_->p; }
  // h reduced modulo f.
  void apply(nmod_poly_t h) const {
    if (matrix_) {
      meter_.charge(composition_steps(f_->p));
      nmod_poly_compose_mod_brent_kung_precomp_preinv(h, h, matrix_->m, f_->p, finv_->p);
    } else {
      powmod(h, h, p_.get(), f_->p, finv_->p, meter_);
    }
  }

 private:
  WorkMeter& meter_;
  Poly f_, finv_, x_p_;
  Fmpz p_;
  std::unique_ptr<NmodMat> matrix_;
};

// Degrees whose gcds with f are taken as one gcd of their product first.
constexpr slong kDegreeBlock = 16;

// (g, d): g the product of the irreducible factors of degree d.
std::vector<std::pair<Poly, slong>> distinct_degree(const nmod_poly_t input, WorkMeter& meter) {
  const ulong p = input->mod.n;
  std::vector<std::pair<Poly, slong>> parts;
  Poly f = copy(input), x = make(p), g = make(p), t = make(p), product = make(p);
  auto frobenius = std::make_unique<Frobenius>(f->p, nullptr, meter);
  nmod_poly_set_coeff_ui(x->p, 1, 1);
  Poly h = copy(frobenius->x_p());  // x^(p^d) mod f
  slong d = 1;
  while (2 * d <= nmod_poly_degree(f->p)) {
    // x^(p^e) − x for the block's degrees e, and their product modulo f.
    std::vector<Poly> block;
    nmod_poly_one(product->p);
    for (slong e = d; e < d + kDegreeBlock && 2 * e <= nmod_poly_degree(f->p); ++e) {
      if (e > d) frobenius->apply(h->p);
      Poly diff = make(p);
      nmod_poly_sub(diff->p, h->p, x->p);
      meter.charge(mulmod_steps(f->p));
      nmod_poly_mulmod_preinv(product->p, product->p, diff->p, f->p, frobenius->finv());
      block.push_back(std::move(diff));
    }
    meter.charge(gcd_with_steps(f->p));
    nmod_poly_gcd(g->p, product->p, f->p);
    const slong next = d + slong(block.size());
    if (nmod_poly_degree(g->p) >= 1) {
      for (size_t i = 0; i < block.size() && nmod_poly_degree(f->p) >= 1; ++i) {
        meter.charge(2 * gcd_with_steps(f->p));
        nmod_poly_gcd(g->p, block[i]->p, f->p);
        if (nmod_poly_degree(g->p) < 1) continue;
        nmod_poly_div(f->p, f->p, g->p);
        parts.emplace_back(copy(g->p), d + slong(i));
      }
      if (nmod_poly_degree(f->p) < 1) return parts;
      nmod_poly_rem(h->p, h->p, f->p);
      frobenius = std::make_unique<Frobenius>(f->p, frobenius->x_p(), meter);
    }
    d = next;
    frobenius->apply(h->p);
  }
  if (nmod_poly_degree(f->p) >= 1) parts.emplace_back(std::move(f), nmod_poly_degree(f->p));
  return parts;
}

// As distinct_degree, by baby steps x^(p^i) (i < l) and giant steps x^(p^(l·j)),
// l ≈ √(n/2): the gcd of f with Π_i (x^(p^(l·j)) − x^(p^i)) holds the factors
// of degree in (l·(j−1), l·j], split off one degree at a time. Every power is
// taken modulo the input, whose composition matrices are built once.
std::vector<std::pair<Poly, slong>> distinct_degree_bsgs(const nmod_poly_t input, WorkMeter& meter) {
  const ulong p = input->mod.n;
  const slong n = nmod_poly_degree(input);
  std::vector<std::pair<Poly, slong>> parts;
  Poly f = copy(input), g = make(p), t = make(p), interval = make(p), diff = make(p);
  slong l = slong(n_sqrt(ulong(n / 2)));
  if (l * l < n / 2) ++l;
  l = std::max<slong>(l, 1);
  const Frobenius frobenius(input, nullptr, meter);
  std::vector<Poly> baby;
  baby.push_back(make(p));
  nmod_poly_set_coeff_ui(baby[0]->p, 1, 1);
  nmod_poly_rem(baby[0]->p, baby[0]->p, input);
  for (slong i = 1; i <= l; ++i) {
    baby.push_back(copy(baby.back()->p));
    frobenius.apply(baby.back()->p);
  }
  // Composition with x^(p^l) advances a giant step.
  const slong rows = slong(n_sqrt(ulong(n))) + 1;
  meter.charge(composition_steps(input));
  NmodMat giant_matrix(rows, n, p);
  nmod_poly_precompute_matrix(giant_matrix.m, baby[size_t(l)]->p, input, frobenius.finv());
  Poly giant = copy(baby[size_t(l)]->p);
  for (slong j = 1; 2 * (l * (j - 1) + 1) <= nmod_poly_degree(f->p); ++j) {
    if (j > 1) {
      meter.charge(composition_steps(input));
      nmod_poly_compose_mod_brent_kung_precomp_preinv(giant->p, giant->p, giant_matrix.m, input, frobenius.finv());
    }
    nmod_poly_one(interval->p);
    for (slong i = 0; i < l; ++i) {
      meter.charge(mulmod_steps(input));
      nmod_poly_sub(diff->p, giant->p, baby[size_t(i)]->p);
      nmod_poly_mulmod_preinv(interval->p, interval->p, diff->p, input, frobenius.finv());
    }
    meter.charge(gcd_with_steps(f->p));
    nmod_poly_gcd(g->p, interval->p, f->p);
    if (nmod_poly_degree(g->p) < 1) continue;
    for (slong i = l - 1; i >= 0 && nmod_poly_degree(g->p) >= 1; --i) {
      meter.charge(3 * gcd_with_steps(g->p));
      nmod_poly_sub(diff->p, giant->p, baby[size_t(i)]->p);
      nmod_poly_gcd(t->p, diff->p, g->p);
      if (nmod_poly_degree(t->p) < 1) continue;
      nmod_poly_div(g->p, g->p, t->p);
      nmod_poly_div(f->p, f->p, t->p);
      parts.emplace_back(copy(t->p), l * j - i);
    }
  }
  if (nmod_poly_degree(f->p) >= 1) parts.emplace_back(std::move(f), nmod_poly_degree(f->p));
  return parts;
}

// The factors of g, each of degree d, split by gcd(r^((p^d − 1)/2) − 1, ·);
// the power is (r·r^p·…·r^(p^(d−1)))^((p − 1)/2), the conjugates by Frobenius.
void equal_degree(nmod_poly_factor_t result, Poly g, slong d, flint_rand_t state, WorkMeter& meter) {
  const ulong p = g->p->mod.n;
  Fmpz half;
  fmpz_set_ui(half.get(), (p - 1) / 2);
  std::vector<Poly> work;
  work.push_back(std::move(g));
  Poly r = make(p), b = make(p), s = make(p), conj = make(p);
  while (!work.empty()) {
    Poly a = std::move(work.back());
    work.pop_back();
    if (nmod_poly_degree(a->p) == d) {
      nmod_poly_factor_insert(result, a->p, 1);
      continue;
    }
    // Factors of degree 1 need no conjugates: no Frobenius map (a power x^p
    // and a composition matrix) is made for them.
    const Poly finv = reverse_inverse(a->p);
    std::optional<Frobenius> frobenius;
    if (d > 1) frobenius.emplace(a->p, nullptr, meter);
    for (;;) {
      meter.charge(0);
      nmod_poly_randtest(r->p, state, nmod_poly_length(a->p) - 1);
      if (nmod_poly_degree(r->p) < 1) continue;
      nmod_poly_set(b->p, r->p);
      nmod_poly_set(conj->p, r->p);
      for (slong i = 1; i < d; ++i) {
        frobenius->apply(conj->p);
        meter.charge(mulmod_steps(a->p));
        nmod_poly_mulmod_preinv(b->p, b->p, conj->p, a->p, finv->p);
      }
      powmod(b->p, b->p, half.get(), a->p, finv->p, meter);
      nmod_poly_sub_ui(b->p, b->p, 1);
      meter.charge(2 * gcd_with_steps(a->p));
      nmod_poly_gcd(s->p, b->p, a->p);
      const slong k = nmod_poly_degree(s->p);
      if (k < 1 || k >= nmod_poly_degree(a->p)) continue;
      Poly other = make(p);
      nmod_poly_div(other->p, a->p, s->p);
      work.push_back(std::move(other));
      work.push_back(copy(s->p));
      break;
    }
  }
}

}  // namespace

void factor_squarefree_staged(nmod_poly_factor_t result, const nmod_poly_t f, WorkMeter& meter) {
  flint_rand_t state;
  flint_randinit(state);
  struct Clear {
    flint_rand_t& s;
    ~Clear() { flint_randclear(s); }
  } clear{state};
  auto parts = nmod_poly_degree(f) <= kComposeDegree ? distinct_degree_bsgs(f, meter) : distinct_degree(f, meter);
  for (auto& [g, d] : parts) equal_degree(result, std::move(g), d, state, meter);
}

}  // namespace quorvane
