#include "flint/poly.hpp"

#include <flint/fmpz_poly_factor.h>
#include <flint/fmpz_poly.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "base/internal_error.hpp"
#include "flint/poly_factor.hpp"
#include "flint/poly_rational_roots.hpp"

namespace quorvane {

namespace {

// Owner of a FLINT factor structure for the duration of one factorisation.
struct FactorHolder {
  fmpz_poly_factor_t f;
  FactorHolder() { fmpz_poly_factor_init(f); }
  ~FactorHolder() { fmpz_poly_factor_clear(f); }
  FactorHolder(const FactorHolder&) = delete;
  FactorHolder& operator=(const FactorHolder&) = delete;
};

}  // namespace

FmpzPoly FmpzPoly::clone() const {
  FmpzPoly out;
  fmpz_poly_set(out.p_, p_);
  return out;
}

Fmpz FmpzPoly::coeff(uint64_t i) const {
  Fmpz out;
  if (i < uint64_t(length())) fmpz_poly_get_coeff_fmpz(out.get(), p_, slong(i));
  return out;
}

std::vector<mpz_class> FmpzPoly::coeffs_as_integers(int64_t lo, int64_t hi) const {
  std::vector<mpz_class> out;
  if (hi <= lo) return out;
  out.reserve(size_t(hi - lo));
  for (int64_t i = lo; i < hi; ++i) {
    if (i < 0 || i >= length()) {
      out.emplace_back(0);
    } else {
      out.push_back(integer_from_fmpz(fmpz_poly_get_coeff_ptr(p_, slong(i))));
    }
  }
  return out;
}

std::vector<mpq_class> FmpzPoly::coeffs_as_rationals(int64_t lo, int64_t hi) const {
  std::vector<mpq_class> out;
  for (auto& c : coeffs_as_integers(lo, hi)) out.emplace_back(c);
  return out;
}

void FmpzPoly::set_coeff(uint64_t i, const mpz_class& c) {
  if (i >= kMaxDenseLength) fatal("FmpzPoly: degree beyond the dense size limit");
  Fmpz v = fmpz_from_integer(c);
  fmpz_poly_set_coeff_fmpz(p_, slong(i), v.get());
}

FmpzPoly FmpzPoly::from_degree_map(const std::map<uint32_t, mpz_class>& m) {
  FmpzPoly out;
  if (!m.empty()) fmpz_poly_fit_length(out.p_, slong(std::min<uint64_t>(m.rbegin()->first, kMaxDenseLength)) + 1);
  for (const auto& [d, c] : m) out.set_coeff(d, c);
  return out;
}

FmpzPoly FmpzPoly::from_coefficients(const std::vector<mpz_class>& c) {
  FmpzPoly out;
  for (size_t i = 0; i < c.size(); ++i) out.set_coeff(i, c[i]);
  return out;
}

FmpzPoly FmpzPoly::gcd(const FmpzPoly& a, const FmpzPoly& b) {
  FmpzPoly out;
  fmpz_poly_gcd(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::div(const FmpzPoly& a, const FmpzPoly& b) {
  if (b.is_zero()) fatal("FmpzPoly::div: division by the zero polynomial");
  FmpzPoly out;
  fmpz_poly_div(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::mul(const FmpzPoly& a, const FmpzPoly& b) {
  if (!a.is_zero() && !b.is_zero() && uint64_t(a.length()) + uint64_t(b.length()) > kMaxDenseLength)
    fatal("FmpzPoly::mul: product beyond the dense size limit");
  FmpzPoly out;
  fmpz_poly_mul(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::derivative() const {
  FmpzPoly r;
  const int64_t d = degree();
  for (int64_t i = 1; i <= d; ++i) {
    mpz_class c = integer_from_fmpz(coeff(uint64_t(i)));
    c *= i;
    r.set_coeff(uint64_t(i - 1), c);
  }
  return r;
}

namespace {

FmpzPolyFactors collect_factors(const FactorHolder& fac) {
  FmpzPolyFactors out;
  fmpz_poly_factor_get_fmpz(out.content.get(), fac.f);
  const slong num = fac.f->num > 0 ? fac.f->num : 0;
  for (slong i = 0; i < num; ++i) {
    FmpzPoly g;
    fmpz_poly_factor_get_fmpz_poly(g.get(), fac.f, i);
    out.factors.emplace_back(std::move(g), uint32_t(fac.f->exp[i]));
  }
  return out;
}

}  // namespace

namespace {

// Cyclotomic polynomials are the worst case of Zassenhaus's algorithm (they
// split into many factors modulo every prime): x^720 - 1 takes FLINT 2.9 many
// seconds in one call. Their factors are known exactly: the roots of
// Phi_m(x^d) are the x whose d-th power has order m, that is the x of order j
// with j | m*d and j / gcd(j, d) = m, so Phi_m(x^d) is the product of those
// Phi_j, each irreducible. Below this inflated degree FLINT is fast and its
// own order of factors is kept.
constexpr slong kCyclotomicSplitDegree = 64;

void insert_inflated_cyclotomic(fmpz_poly_factor_t fac, ulong m, ulong d, void (*poll)()) {
  const ulong md = m * d;
  std::vector<ulong> small, large;
  for (ulong a = 1; a * a <= md; ++a) {
    if (md % a != 0) continue;
    small.push_back(a);
    if (a * a != md) large.push_back(md / a);
  }
  small.insert(small.end(), large.rbegin(), large.rend());
  FmpzPoly phi;
  for (const ulong j : small) {
    if (j / std::gcd(j, d) != m) continue;
    if (poll) poll();
    fmpz_poly_cyclotomic(phi.get(), j);
    fmpz_poly_factor_insert(fac, phi.get(), 1);
  }
}

// The index m with g = c * Phi_m(x^d), with c and d; 0 for anything else.
ulong inflated_cyclotomic_index(const fmpz_poly_t g, Fmpz& c, ulong& d) {
  d = _fmpz_poly_deflation(g->coeffs, g->length);
  FmpzPoly h;
  fmpz_poly_deflate(h.get(), g, d);
  fmpz_poly_content(c.get(), h.get());
  if (fmpz_sgn(fmpz_poly_lead(h.get())) < 0) fmpz_neg(c.get(), c.get());
  fmpz_poly_scalar_divexact_fmpz(h.get(), h.get(), c.get());
  return fmpz_poly_is_cyclotomic(h.get());
}

// The integer a with g(y - a) free of y^(n-1) (a is the negated mean of the
// roots), when it is one and not zero: (x + 1)^1024 - 1 is y^1024 - 1 at y = x + 1.
bool centring_shift(Fmpz& a, const fmpz_poly_t g) {
  const slong n = fmpz_poly_degree(g);
  const fmpz* next = g->coeffs + n - 1;
  if (fmpz_is_zero(next)) return false;
  Fmpz scale;
  fmpz_mul_si(scale.get(), fmpz_poly_lead(g), n);
  if (!fmpz_divisible(next, scale.get())) return false;
  fmpz_divexact(a.get(), next, scale.get());
  return true;
}

// A g equal to c * Phi_m(x^d) goes into `fac` whole; false for anything
// else, with `fac` untouched.
bool split_inflated_cyclotomic(fmpz_poly_factor_t fac, const fmpz_poly_t g, void (*poll)()) {
  if (fmpz_poly_degree(g) < kCyclotomicSplitDegree) return false;
  Fmpz c;
  ulong d = 1;
  const ulong m = inflated_cyclotomic_index(g, c, d);
  if (m == 0) return false;
  fmpz_set(&fac->c, c.get());
  insert_inflated_cyclotomic(fac, m, d, poll);
  return true;
}

// Most bits of a centred polynomial (its length times its widest coefficient,
// as shift_bits bounds them) that the shortcut below forms: (x + 1)^8192 − 1,
// about a second of work. Past it the shortcut is not tried: the shift of a
// long polynomial by 1 can take gigabytes, and FLINT stops the process when
// an allocation fails.
constexpr double kMaxCentringBits = 0x1p28;

// An upper bound on the bits of g(x + a), length times widest coefficient: a
// shift widens each coefficient by at most deg(g)·log2(|a| + 1) bits.
double shift_bits(const fmpz_poly_t g, const Fmpz& a) {
  const double n = double(fmpz_poly_degree(g));
  return (n + 1) * (double(std::abs(fmpz_poly_max_bits(g))) + n * double(fmpz_bits(a.get())) + 1);
}

// The same for c * Phi_m((x + a)^d) with a non-zero integer a: the factors of
// the centred polynomial, each shifted back. (Such a g has the factor x when
// m = 1, so this is tried before x is taken out.) The shift is one FLINT call:
// `charge` receives its estimated steps first.
bool split_shifted_cyclotomic(fmpz_poly_factor_t fac, const fmpz_poly_t g, void (*poll)(), void (*charge)(double)) {
  Fmpz a;
  if (fmpz_poly_degree(g) < kCyclotomicSplitDegree || !centring_shift(a, g)) return false;
  const double bits = shift_bits(g, a);
  if (bits > kMaxCentringBits) return false;
  if (charge) charge(bits * std::log2(bits) / 256);
  FmpzPoly centred;
  fmpz_neg(a.get(), a.get());
  fmpz_poly_taylor_shift(centred.get(), g, a.get());
  fmpz_neg(a.get(), a.get());
  FactorHolder centred_factors;
  if (!split_inflated_cyclotomic(centred_factors.f, centred.get(), poll)) return false;
  fmpz_set(&fac->c, &centred_factors.f->c);
  FmpzPoly back;
  for (slong i = 0; i < centred_factors.f->num; ++i) {
    if (poll) poll();
    fmpz_poly_taylor_shift(back.get(), centred_factors.f->p + i, a.get());
    fmpz_poly_factor_insert(fac, back.get(), 1);
  }
  return true;
}

// Zassenhaus's algorithm is one FLINT call no poll can interrupt, whose time
// grows steeply with the degree (and with the number of factors modulo p). So
// a large square-free part first gives up its rational roots, one polled stage
// each, and what remains is charged its estimated work before the call.
constexpr slong kStagedRootsDegree = 64;

// The estimated steps of the square-free decomposition of a polynomial of
// length n with b-bit coefficients, its gcd with the derivative, in the units
// of zassenhaus_steps: 0.24 s at length 10^5 with small coefficients, 2.1 s
// with 60-bit ones, 4.8 s at 10^6.
double squarefree_steps(slong n, slong bits) {
  const double l = std::log2(double(n) + 1);
  return double(n) * (double(bits) + l) * l / 6;
}

// fmpz_poly_factor of FLINT 2.9 (its deflating variant) taken stage by stage,
// so that `poll` runs between the long calls: the same factors in the same
// order, since every stage is FLINT's own and inserts as FLINT does. A factor
// of x is taken out first; a polynomial in x^d is factored in x, and each factor,
// inflated back, again without deflation; otherwise each square-free part goes
// to Zassenhaus's algorithm (van Hoeij's recombination past eight local factors).
// The departures: a large c * Phi_m(x^d), also at x + a for an integer a, is
// split by its known factors, in increasing index, where FLINT would run
// Zassenhaus's algorithm on it; a large square-free part gives its linear
// factors first (above).
void factor_in_stages(fmpz_poly_factor_t fac, const fmpz_poly_t G, bool deflate, void (*poll)(),
                      void (*charge)(double)) {
  const slong len = G->length;
  if (len <= 1) {
    if (len == 1) fmpz_set(&fac->c, G->coeffs);
    else fmpz_zero(&fac->c);
    return;
  }
  FmpzPoly g;
  if (len <= 4) {
    fmpz_poly_content(&fac->c, G);
    if (fmpz_sgn(fmpz_poly_lead(G)) < 0) fmpz_neg(&fac->c, &fac->c);
    fmpz_poly_scalar_divexact_fmpz(g.get(), G, &fac->c);
    if (len == 2) fmpz_poly_factor_insert(fac, g.get(), 1);
    else if (len == 3) _fmpz_poly_factor_quadratic(fac, g.get(), 1);
    else _fmpz_poly_factor_cubic(fac, g.get(), 1);
    return;
  }
  if (split_shifted_cyclotomic(fac, G, poll, charge)) return;
  slong k = 0;
  while (fmpz_is_zero(G->coeffs + k)) ++k;
  if (k != 0) {
    FmpzPoly x;
    fmpz_poly_set_coeff_ui(x.get(), 1, 1);
    fmpz_poly_factor_insert(fac, x.get(), k);
  }
  fmpz_poly_shift_right(g.get(), G, k);
  const ulong d = deflate ? _fmpz_poly_deflation(G->coeffs, G->length) : 1;
  if (d > 1) {
    FactorHolder deflated;
    fmpz_poly_deflate(g.get(), g.get(), d);
    factor_in_stages(deflated.f, g.get(), true, poll, charge);
    fmpz_set(&fac->c, &deflated.f->c);
    for (slong i = 0; i < deflated.f->num; ++i) {
      if (poll) poll();
      FactorHolder inflated;
      fmpz_poly_inflate(deflated.f->p + i, deflated.f->p + i, d);
      factor_in_stages(inflated.f, deflated.f->p + i, false, poll, charge);
      for (slong j = 0; j < inflated.f->num; ++j)
        fmpz_poly_factor_insert(fac, inflated.f->p + j, deflated.f->exp[i] * inflated.f->exp[j]);
    }
    return;
  }
  if (split_inflated_cyclotomic(fac, g.get(), poll)) return;
  FactorHolder parts;
  if (charge) charge(squarefree_steps(g.length(), std::abs(fmpz_poly_max_bits(g.get()))));
  fmpz_poly_factor_squarefree(parts.f, g.get());
  fmpz_set(&fac->c, &parts.f->c);
  for (slong j = 0; j < parts.f->num; ++j) {
    if (poll) poll();
    fmpz_poly_struct* part = parts.f->p + j;
    if (fmpz_poly_degree(part) >= kStagedRootsDegree) {
      // What the roots leave goes to Zassenhaus's algorithm, charged at least
      // this much: a part with too few possible roots is refused before the
      // long calls of the root stage, as it would be after them.
      const slong left = fmpz_poly_degree(part) - rational_root_bound(part);
      if (charge && left > 0) charge(zassenhaus_steps(left, 0));
      take_rational_roots(fac, part, parts.f->exp[j], poll, charge);
    }
    if (fmpz_poly_degree(part) < 1) continue;
    if (charge) charge(zassenhaus_steps(fmpz_poly_degree(part), std::abs(fmpz_poly_max_bits(part))));
    _fmpz_poly_factor_zassenhaus(fac, parts.f->exp[j], part, 8, 1);
  }
}

}  // namespace

double zassenhaus_steps(int64_t degree, int64_t bits) {
  return std::pow(double(degree), 1.5) * (double(degree) + double(bits)) / 4;
}

double modular_gcd_steps(int64_t length) {
  const double l = std::log2(double(length) + 1);
  return double(length) * l * l;
}

std::optional<FmpzPolyFactors> factor(const FmpzPoly& p, void (*poll)()) { return factor_charged(p, poll, nullptr); }

std::optional<FmpzPolyFactors> factor_charged(const FmpzPoly& p, void (*poll)(), void (*charge)(double)) {
  if (p.length() == 0) return std::nullopt;
  FactorHolder fac;
  factor_in_stages(fac.f, p.get(), true, poll, charge);
  return collect_factors(fac);
}

std::optional<FmpzPolyFactors> factor_squarefree(const FmpzPoly& p) {
  if (p.length() == 0) return std::nullopt;
  FactorHolder fac;
  fmpz_poly_factor_squarefree(fac.f, p.get());
  return collect_factors(fac);
}

}  // namespace quorvane
