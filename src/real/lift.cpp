/*
 * Splits the line above a sample point into cells on which the given polynomials keep their signs.
 * lift_over specialises each polynomial at the point, merges the carriers of their roots into one
 * squarefree polynomial, isolates its roots and lists the cells from left to right, open intervals
 * alternating with roots. simplest_between supplies the sample between neighbouring roots.
 */
#include "real/lift.hpp"

#include "budget/budget.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::real {

namespace {

mpz_class floor_of(const mpq_class& q) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return r;
}

}  // namespace

// Needs a < b and returns a rational strictly between them with a small denominator, by continued
// fractions. For 2/5 and 1/2 it recurses on 2 and 5/2, gets 2 + 1/3 = 7/3, and returns 3/7.
mpq_class simplest_between(const mpq_class& a, const mpq_class& b) {
  budget_poll();
  const mpz_class fa = floor_of(a);
  if (fa + 1 < b) {
    if (a < 0 && b > 0) return 0;
    if (a >= 0) return mpq_class(fa + 1);
    return mpq_class(-floor_of(-b) - 1);  // the largest integer below b ≤ 0
  }
  // a, b in [fa, fa + 1]: continue with the reciprocals of the fractional parts.
  const mpq_class hb = b - fa;
  if (a == fa) {
    const mpq_class r = 1 / hb;
    return fa + 1 / mpq_class(floor_of(r) + 1);
  }
  return fa + 1 / simplest_between(1 / hb, 1 / (a - fa));
}

CadResult<Cylinder> lift_over(SamplePoint& point, const std::vector<MultiPoly>& polys, bool well_oriented) {
  std::vector<NfPoly> special;
  std::vector<UniPoly> carriers;
  for (const MultiPoly& f : polys) {
    budget_poll();
    NfPoly g = specialize(f, point);
    if (g.empty()) {
      if (well_oriented)
        return std::unexpected(cad_refusal(
            "a projection polynomial vanishes identically over a cell (the projection is not well-oriented); "
            "refusing rather than lifting over cells that may not be sign-invariant"));
      continue;
    }
    auto c = root_carrier(g, point.gamma);
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    carriers.emplace_back(std::move(**c), ExprId{});
    special.push_back(std::move(g));
  }
  Cylinder out;
  const UniPoly d = squarefree_lcm(ExprId{}, carriers);
  std::vector<RootInterval> roots;
  if (d.degree() >= 1) {
    if (d.degree() > kMaxCarrierDegree)
      return std::unexpected(cad_refusal("a lifting polynomial's degree exceeds the cap of 192"));
    auto r = isolate_real_roots(d);
    if (!r) return std::unexpected(cad_real_root(r.error()));
    for (const RootInterval& iv : *r) roots.push_back(clean_interval(d.poly, iv));
  }
  // Over an irrational point the carriers have roots of the conjugate
  // fibres too: keep the roots where some specialised polynomial vanishes.
  if (qpoly_degree(point.gamma.m) > 1 && !roots.empty()) {
    NfPoly dn;
    for (const mpq_class& c : d.poly.coeffs_as_rationals(0, d.poly.length())) dn.push_back(qpoly_trimmed(QPoly{c}));
    std::vector<NfPoly> common;
    for (const NfPoly& g : special) common.push_back(nf_gcd(g, dn, point.gamma));
    std::vector<RootInterval> genuine;
    for (const RootInterval& iv : roots) {
      budget_poll();
      bool hit = false;
      for (const NfPoly& g : common) {
        if (g.size() < 2) continue;
        if (iv.lo == iv.hi) {
          hit = nf_eval(g, iv.lo, point.gamma).empty();
        } else {
          // The common factor divides a squarefree polynomial, so a root in the interval is simple
          // and shows as a change of sign. At γ = √2, y − γ has the carrier y² − 2; its root −√2
          // is dropped because y − √2 keeps its sign there.
          hit = sign_at(point.gamma, nf_eval(g, iv.lo, point.gamma)) *
                    sign_at(point.gamma, nf_eval(g, iv.hi, point.gamma)) < 0;
        }
        if (hit) break;
      }
      if (hit) genuine.push_back(iv);
    }
    roots = std::move(genuine);
  }
  // A root cell stores just an interval, so the carrier goes along to say which polynomial's root
  // it isolates.
  out.carrier = d.poly.clone();
  if (roots.empty()) {
    out.cells.push_back(Cell{false, 0, {}});
    return out;
  }
  // With the roots of y² − 2 in [−2, −1] and [1, 2], the open cells get the samples −3, 0 and 3,
  // five cells in all.
  out.cells.push_back(Cell{false, mpq_class(floor_of(roots.front().lo) - 1), {}});
  for (size_t i = 0; i < roots.size(); ++i) {
    out.cells.push_back(Cell{true, 0, roots[i]});
    if (i + 1 < roots.size()) {
      const mpq_class& a = roots[i].hi;
      const mpq_class& b = roots[i + 1].lo;
      // Touching intervals leave no room for simplest_between, so their common end serves as the
      // sample.
      out.cells.push_back(Cell{false, a == b ? a : simplest_between(a, b), {}});
    } else {
      out.cells.push_back(Cell{false, mpq_class(floor_of(roots[i].hi) + 1), {}});
    }
  }
  return out;
}

}  // namespace quorvane::real
