// The gcd in K[x], K = Q[t]/(m), found prime by prime. Euclid's algorithm
// over K itself makes each remainder's coefficients (elements of K with
// rational coefficients) grow far past those of the gcd: with deg m = 32 they
// reach tens of thousands of bits, and every step inverts one of them. Modulo
// a word-sized prime ℓ the same algorithm runs on residues of one word in
// F_ℓ[t]/(m mod ℓ); the monic gcds of several primes are combined and read
// back as rationals, and the candidate is accepted only when it divides both
// polynomials exactly in K[x].
#include <flint/nmod_poly.h>

#include "integrate/field/modular_lift.hpp"
#include "integrate/field/number_field.hpp"

namespace quorvane {

namespace {

// m modulo one prime, with what a product modulo it needs.
struct ModulusModPrime {
  NmodPoly m, m_inv;  // m_inv: the inverse of m reversed, for products modulo m
  explicit ModulusModPrime(ulong prime) : m(prime), m_inv(prime) {}
};

using ElemModPrime = NmodPoly;
using PolyModPrime = std::vector<ElemModPrime>;

// The word operations of one remainder step (a divisor of `terms` coefficients,
// each product a pair of degree-n polynomials reduced modulo m) in the steps
// of the priced calls.
double remainder_step_price(size_t terms, int64_t n) { return double(terms) * double(n) * double(n) / 32.0; }

// p's coefficients modulo the prime, its leading one kept nonzero: false when
// the prime divides a denominator or the leading coefficient.
bool reduce_poly(const KPoly& p, const ModulusModPrime& k, PolyModPrime& out) {
  const ulong prime = k.m.p->mod.n;
  out.clear();
  for (const KElem& c : p) {
    out.emplace_back(prime);
    if (!qpoly_mod_prime(c, out.back())) return false;
    nmod_poly_rem(out.back().p, out.back().p, k.m.p);
  }
  return out.empty() || !nmod_poly_is_zero(out.back().p);
}

void trim(PolyModPrime& p) {
  while (!p.empty() && nmod_poly_is_zero(p.back().p)) p.pop_back();
}

// p scaled to leading coefficient 1; false when that coefficient is a zero
// divisor modulo m (the prime is then of no use).
bool make_monic(PolyModPrime& p, const ModulusModPrime& k) {
  if (p.empty()) return true;
  const ulong prime = k.m.p->mod.n;
  ElemModPrime inv(prime);
  if (!nmod_poly_invmod(inv.p, p.back().p, k.m.p)) return false;
  for (ElemModPrime& c : p) nmod_poly_mulmod_preinv(c.p, c.p, inv.p, k.m.p, k.m_inv.p);
  return true;
}

// r0 modulo the monic r1, in place.
void reduce_by_monic(PolyModPrime& r0, const PolyModPrime& r1, const ModulusModPrime& k) {
  ElemModPrime product(k.m.p->mod.n);
  const size_t db = r1.size() - 1;
  while (r0.size() > db) {
    const size_t shift = r0.size() - 1 - db;
    const ElemModPrime& lead = r0.back();
    for (size_t j = 0; j < db; ++j) {
      nmod_poly_mulmod_preinv(product.p, lead.p, r1[j].p, k.m.p, k.m_inv.p);
      nmod_poly_sub(r0[shift + j].p, r0[shift + j].p, product.p);
    }
    r0.pop_back();  // the leading term cancels exactly
    trim(r0);
  }
}

// The monic gcd of a and b modulo the prime, its coefficients below the
// leading one flattened (n residues each); none when the prime is of no use.
std::optional<std::vector<ulong>> gcd_image(const NumberField& field, const KPoly& a, const KPoly& b, ulong prime) {
  const int64_t n = qpoly_degree(field.m);
  ModulusModPrime k(prime);
  if (!qpoly_mod_prime(field.m, k.m) || nmod_poly_degree(k.m.p) != n) return std::nullopt;
  nmod_poly_reverse(k.m_inv.p, k.m.p, n + 1);
  nmod_poly_inv_series(k.m_inv.p, k.m_inv.p, n + 1);
  PolyModPrime r0, r1;
  if (!reduce_poly(a, k, r0) || !reduce_poly(b, k, r1)) return std::nullopt;
  // Only divisors are made monic, as over K: a leading coefficient of a that
  // is a zero divisor (m reducible) matters only when a divides.
  if (!make_monic(r1, k)) return std::nullopt;
  if (r0.size() < r1.size()) {
    std::swap(r0, r1);
    if (!make_monic(r1, k)) return std::nullopt;
  }
  while (!r1.empty()) {
    field.work->charge(remainder_step_price(r0.size(), n) * double(r0.size() - r1.size() + 1));
    reduce_by_monic(r0, r1, k);
    if (!make_monic(r0, k)) return std::nullopt;
    std::swap(r0, r1);
  }
  std::vector<ulong> out;
  out.reserve((r0.size() - 1) * size_t(n));
  for (size_t i = 0; i + 1 < r0.size(); ++i)
    for (int64_t j = 0; j < n; ++j) out.push_back(nmod_poly_get_coeff_ui(r0[i].p, j));
  return out;
}

// The monic polynomial whose lower coefficients the candidate lists.
KPoly monic_from_flat(const std::vector<mpq_class>& flat, size_t n) {
  KPoly g;
  for (size_t i = 0; i < flat.size(); i += n) g.push_back(qpoly_trimmed(QPoly(flat.begin() + i, flat.begin() + i + n)));
  g.push_back(QPoly{mpq_class(1)});
  return g;
}

}  // namespace

KResult<KPoly> NumberField::poly_gcd(const KPoly& a, const KPoly& b) const {
  const KPoly ta = kpoly_trim(a), tb = kpoly_trim(b);
  if (ta.empty() && tb.empty()) return std::unexpected(KStop{});
  if (ta.empty() || tb.empty()) return poly_monic(ta.empty() ? tb : ta);
  if (qpoly_degree(m) < 1) return std::unexpected(KStop{});
  const size_t n = size_t(qpoly_degree(m));
  // A stop inside the exact check unwinds through the lift as the exception.
  auto divides = [&](const KPoly& g, const KPoly& p) {
    auto r = poly_rem(p, g);
    if (!r && r.error().budget) throw BudgetExhausted(*r.error().budget);
    return r && r->empty();
  };
  try {
    auto flat = lift_rational_vector([&](ulong prime) { return gcd_image(*this, ta, tb, prime); },
                                     [&](const std::vector<mpq_class>& c) {
                                       const KPoly g = monic_from_flat(c, n);
                                       return divides(g, ta) && divides(g, tb);
                                     },
                                     UnluckyImages::Longer);
    if (!flat) return std::unexpected(KStop{});
    return monic_from_flat(*flat, n);
  } catch (const BudgetExhausted& stop) {
    return std::unexpected(KStop{stop.error});
  }
}

}  // namespace quorvane
