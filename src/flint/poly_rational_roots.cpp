#include "flint/poly_rational_roots.hpp"

#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "flint/integer.hpp"
#include "flint/poly.hpp"
#include "flint/poly_factor.hpp"

namespace quorvane {

namespace {

struct NmodPolyHolder {
  nmod_poly_t p;
  explicit NmodPolyHolder(mp_limb_t n) { nmod_poly_init(p, n); }
  ~NmodPolyHolder() { nmod_poly_clear(p); }
  NmodPolyHolder(const NmodPolyHolder&) = delete;
  NmodPolyHolder& operator=(const NmodPolyHolder&) = delete;
};

struct NmodFactorHolder {
  nmod_poly_factor_t f;
  NmodFactorHolder() { nmod_poly_factor_init(f); }
  ~NmodFactorHolder() { nmod_poly_factor_clear(f); }
  NmodFactorHolder(const NmodFactorHolder&) = delete;
  NmodFactorHolder& operator=(const NmodFactorHolder&) = delete;
};

// The estimated steps of the roots of a polynomial of length n modulo p, in
// the units of zassenhaus_steps: x^p mod g by log p modular products and a
// gcd (4 s at length 10^5).
double modular_roots_steps(slong n, mp_limb_t p) {
  return double(n) * std::log2(double(n) + 1) * double(FLINT_BIT_COUNT(p));
}

// The number of divisors of m > 0.
double divisor_count(ulong m) {
  if (m == 1) return 1;
  n_factor_t f;
  n_factor_init(&f);
  n_factor(&f, m, 0);
  double count = 1;
  for (int i = 0; i < f.num; ++i) count *= double(f.exp[i] + 1);
  return count;
}

// |x| when it fits a word.
std::optional<ulong> abs_as_word(const fmpz* x) {
  if (!fmpz_abs_fits_ui(x)) return std::nullopt;
  Fmpz a;
  fmpz_abs(a.get(), x);
  return fmpz_get_ui(a.get());
}

// A word prime p modulo which g keeps its degree and stays square-free, or 0
// when the first few tried all fail (g is then left to the general method).
mp_limb_t good_prime(const fmpz_poly_t g) {
  mp_limb_t p = mp_limb_t(1) << 40;
  for (int tries = 0; tries < 20; ++tries) {
    p = n_nextprime(p, 1);
    if (fmpz_fdiv_ui(fmpz_poly_lead(g), p) == 0) continue;
    NmodPolyHolder h(p), d(p), c(p);
    fmpz_poly_get_nmod_poly(h.p, g);
    nmod_poly_derivative(d.p, h.p);
    nmod_poly_gcd(c.p, h.p, d.p);
    if (nmod_poly_degree(c.p) == 0) return p;
  }
  return 0;
}

// g(x) mod m by Horner's rule, reduced at every step so that no intermediate
// grows past twice the modulus.
void evaluate_mod(Fmpz& out, const fmpz_poly_t g, const Fmpz& x, const Fmpz& m) {
  fmpz_zero(out.get());
  for (slong i = fmpz_poly_length(g); i-- > 0;) {
    fmpz_mul(out.get(), out.get(), x.get());
    fmpz_add(out.get(), out.get(), g->coeffs + i);
    fmpz_mod(out.get(), out.get(), m.get());
  }
}

// The root r (mod p) of g lifted by Newton's iteration to a modulus m > bound.
void lift_root(Fmpz& r, Fmpz& m, const fmpz_poly_t g, const fmpz_poly_t dg, const Fmpz& bound) {
  Fmpz value, slope, next;
  while (fmpz_cmp(m.get(), bound.get()) <= 0) {
    fmpz_mul(next.get(), m.get(), m.get());
    evaluate_mod(value, g, r, next);
    evaluate_mod(slope, dg, r, next);
    // The slope is a unit modulo p (g is square-free modulo p), hence modulo m².
    fmpz_invmod(slope.get(), slope.get(), next.get());
    fmpz_mul(value.get(), value.get(), slope.get());
    fmpz_sub(r.get(), r.get(), value.get());
    fmpz_mod(r.get(), r.get(), next.get());
    fmpz_swap(m.get(), next.get());
  }
}

// log2 of |x| for a non-zero x.
double log2_abs(const fmpz* x) {
  slong e = 0;
  const double mantissa = fmpz_get_d_2exp(&e, x);
  return std::log2(std::fabs(mantissa)) + double(e);
}

// Bits of Fujiwara's bound on the absolute value of every root of g,
// 2·max_k |g_(n-k)/g_n|^(1/k), rounded up with a margin for the rounding of
// the logarithms.
slong root_bound_bits(const fmpz_poly_t g) {
  const slong n = fmpz_poly_degree(g);
  const double top = log2_abs(fmpz_poly_lead(g));
  double most = -1e300;
  for (slong k = 1; k <= n; ++k) {
    const fmpz* c = g->coeffs + (n - k);
    if (fmpz_is_zero(c)) continue;
    most = std::max(most, (log2_abs(c) - top) / double(k));
  }
  return slong(std::ceil(std::max(most, 0.0))) + 4;
}

}  // namespace

slong rational_root_bound(const fmpz_poly_t g) {
  // A positive root is a positive root of g(x), a negative one of g(−x).
  slong changes = 0;
  int last = 0, last_reflected = 0;
  for (slong i = 0; i < g->length; ++i) {
    const int sign = fmpz_sgn(g->coeffs + i);
    if (sign == 0) continue;
    const int reflected = (i & 1) ? -sign : sign;
    if (last != 0 && sign != last) ++changes;
    if (last_reflected != 0 && reflected != last_reflected) ++changes;
    last = sign;
    last_reflected = reflected;
  }
  const auto lead = abs_as_word(fmpz_poly_lead(g)), constant = abs_as_word(g->coeffs);
  if (lead && constant) {
    const double candidates = 2 * divisor_count(*lead) * divisor_count(*constant);
    if (candidates < double(changes)) return slong(candidates);
  }
  return changes;
}

void take_rational_roots(fmpz_poly_factor_t fac, fmpz_poly_t g, slong exp, void (*poll)(), void (*charge)(double)) {
  if (fmpz_poly_degree(g) < 1) return;
  if (charge) charge(modular_gcd_steps(g->length));
  const mp_limb_t p = good_prime(g);
  if (p == 0) return;
  if (poll) poll();
  if (charge) charge(modular_roots_steps(g->length, p));
  NmodFactorHolder roots;
  {
    NmodPolyHolder reduced(p);
    fmpz_poly_get_nmod_poly(reduced.p, g);
    nmod_poly_roots(roots.f, reduced.p, 0);
  }
  // A root a/b has b | lc(g) and |a/b| below the root bound B, so lc(g)·a/b
  // is an integer of absolute value below |lc(g)|·B: it is the symmetric
  // residue of lc(g)·r modulo any m > 2·|lc(g)|·B.
  Fmpz lead, bound;
  fmpz_set(lead.get(), fmpz_poly_lead(g));
  fmpz_abs(bound.get(), lead.get());
  fmpz_mul_2exp(bound.get(), bound.get(), ulong(root_bound_bits(g) + 1));
  FmpzPoly original, derivative, linear, quotient;
  fmpz_poly_set(original.get(), g);
  fmpz_poly_derivative(derivative.get(), g);
  for (slong i = 0; i < roots.f->num && fmpz_poly_degree(g) >= 1; ++i) {
    if (poll) poll();
    // Each factor of `roots` is x − r.
    Fmpz r, m, num, den;
    fmpz_set_ui(r.get(), nmod_neg(nmod_poly_get_coeff_ui(roots.f->p + i, 0), roots.f->p[i].mod));
    fmpz_set_ui(m.get(), p);
    lift_root(r, m, original.get(), derivative.get(), bound);
    fmpz_mul(num.get(), lead.get(), r.get());
    fmpz_smod(num.get(), num.get(), m.get());
    fmpz_set(den.get(), lead.get());
    Fmpz common;
    fmpz_gcd(common.get(), num.get(), den.get());
    fmpz_divexact(num.get(), num.get(), common.get());
    fmpz_divexact(den.get(), den.get(), common.get());
    // The candidate is a root exactly when b·x − a divides g.
    fmpz_poly_zero(linear.get());
    fmpz_poly_set_coeff_fmpz(linear.get(), 1, den.get());
    fmpz_neg(num.get(), num.get());
    fmpz_poly_set_coeff_fmpz(linear.get(), 0, num.get());
    if (!fmpz_poly_divides(quotient.get(), g, linear.get())) continue;
    fmpz_poly_swap(g, quotient.get());
    fmpz_poly_factor_insert(fac, linear.get(), exp);
  }
}

}  // namespace quorvane
