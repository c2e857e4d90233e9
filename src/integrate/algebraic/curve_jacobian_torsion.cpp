/*
 * Prepares a divisor on y² = P with deg P ≥ 5 for torsion_order_by_reduction. Coefficients of
 * points and places are first brought to coprime integers and zero ones dropped. An odd degree
 * then goes straight to the reduction test, while an even degree goes there only after a rational
 * root of P has been moved to infinity. Input that fits neither route is Undecided.
 */
#include "integrate/algebraic/curve_jacobian_torsion.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/algebraic/curve_move_root.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};

}  // namespace

std::expected<TorsionVerdict, IntegrationError> jacobian_torsion_order(uint64_t n, const QPoly& p0,
                                                                       const std::vector<PlaceResidue>& entries,
                                                                       const std::vector<ResiduePlace>& places) {
  const QPoly p = qpoly_trimmed(p0);
  if (n < 2 || p.empty())
    return std::unexpected(IntegrationError::not_implemented("the Jacobian torsion test on y^n = P with n < 2 or P = 0"));
  if (n != 2 || qpoly_degree(p) < 5) return kUndecided;

  // Primitive integer coefficients: residues times the lcm L of their
  // denominators, divided by the gcd G of everything.
  std::vector<const PlaceResidue*> kept;
  mpz_class l = 1;
  for (const PlaceResidue& e : entries) {
    // For odd degree there is a single point at infinity, whose coefficient follows from the
    // others when the degree is zero. The even case looks at these entries again below.
    if (e.at_infinity) continue;
    kept.push_back(&e);
    mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), e.residue.get_den_mpz_t());
  }
  std::vector<mpz_class> c, cp;
  mpz_class g = 0;
  for (const PlaceResidue* e : kept) {
    budget_poll();
    // Residues 3/2 and −3/2 give l = 2, then 3 and −3 with g = 3, so the points end up with
    // coefficients 1 and −1.
    c.push_back(mpz_class(e->residue.get_num() * (l / e->residue.get_den())));
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.back().get_mpz_t());
  }
  for (const ResiduePlace& pl : places) {
    // These take the same factor l, so their ratio to the point coefficients is unchanged.
    cp.push_back(pl.coefficient * l);
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), cp.back().get_mpz_t());
  }
  // g is zero exactly when every coefficient is, and the divisions below need it nonzero.
  if (g == 0) return kUndecided;

  std::vector<DivisorPoint> points;
  for (size_t i = 0; i < kept.size(); ++i)
    if (c[i] != 0) points.push_back({kept[i]->x, kept[i]->y, mpz_class(c[i] / g)});
  std::vector<ResiduePlace> scaled;
  for (size_t i = 0; i < places.size(); ++i)
    if (cp[i] != 0)
      scaled.push_back({qpoly_trimmed(places[i].minpoly), places[i].x_poly, qpoly_trimmed(places[i].y_poly),
                        mpz_class(cp[i] / g), places[i].all_conjugates});
  if (points.empty() && scaled.empty()) return kUndecided;

  if (qpoly_degree(p) % 2 == 1) return torsion_order_by_reduction(p, points, scaled);

  // Even degree: two points at infinity. The divisor must avoid them, and a
  // rational root that no point lies over moves to infinity.
  if (!scaled.empty()) return kUndecided;
  for (const PlaceResidue& e : entries)
    if (e.at_infinity && e.residue != 0) return kUndecided;
  const std::vector<mpq_class> roots = qpoly_rational_roots(p);
  auto free_root = std::find_if(roots.begin(), roots.end(), [&](const mpq_class& r) {
    return std::none_of(points.begin(), points.end(), [&](const DivisorPoint& pt) { return pt.x == r; });
  });
  if (free_root == roots.end()) return kUndecided;
  auto moved = move_root_to_infinity(p, *free_root, points);
  if (!moved) return kUndecided;
  // No places are passed because a divisor that has them was turned away above.
  return torsion_order_by_reduction(moved->poly, moved->points, {});
}

}  // namespace quorvane
