#include "integrate/algebraic/curves/jacobian_torsion.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/alg_tower.hpp"
#include "integrate/algebraic/curves/move_root.hpp"
#include "integrate/algebraic/curves/residue_scale.hpp"
#include "integrate/rational/k_rational.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};

// The place under x = α + 1/X, y = Y/X^m: X = 1/(x − α) and Y = y·X^m in the
// place's field; absent when x − α is no unit there (the place lies over α).
std::optional<ResiduePlace> moved_place(const ResiduePlace& pl, const mpq_class& alpha, uint64_t m) {
  const auto field = TowerModulus::make(pl.minpoly);
  if (!field) return std::nullopt;
  const auto x = tower_inv(qpoly_sub(pl.x_poly, QPoly{alpha}), *field);
  if (!x) return std::nullopt;
  QPoly y = tower_rem(pl.y_poly, *field);
  for (uint64_t i = 0; i < m; ++i) y = tower_mul(y, *x, *field);
  return ResiduePlace{pl.minpoly, *x, qpoly_trimmed(y), pl.coefficient, pl.all_conjugates};
}

}  // namespace

std::expected<TorsionVerdict, IntegrationError> jacobian_torsion_order(uint64_t n, const QPoly& p0,
                                                                       const std::vector<PlaceResidue>& entries,
                                                                       const std::vector<ResiduePlace>& places) {
  const QPoly p = qpoly_trimmed(p0);
  if (n < 2 || p.empty())
    return std::unexpected(IntegrationError::not_implemented("the Jacobian torsion test on y^n = P with n < 2 or P = 0"));
  if (n != 2 || qpoly_degree(p) < 3) return kUndecided;

  // Primitive integer coefficients: residues times the lcm L of their
  // denominators, divided by the gcd G of everything. On an odd-degree curve
  // the place at infinity is the origin of the classes and drops out.
  const bool even = qpoly_degree(p) % 2 == 0;
  std::vector<PlaceResidue> kept;
  for (const PlaceResidue& e : entries)
    if (!e.at_infinity || even) kept.push_back(e);
  IntegerResidues scaled_residues = integer_residues(kept);
  const mpz_class& l = scaled_residues.lcm;
  const std::vector<mpz_class>& c = scaled_residues.scaled;
  mpz_class& g = scaled_residues.gcd;
  std::vector<mpz_class> cp;
  for (const ResiduePlace& pl : places) {
    budget_poll();
    cp.push_back(pl.coefficient * l);
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), cp.back().get_mpz_t());
  }
  if (g == 0) return kUndecided;

  std::vector<DivisorPoint> points;
  // Even degree: the places at infinity, y ≈ ±√lc·x^(g+1), become (0, ±√lc)
  // once a root moves to infinity; they need a rational √lc.
  std::vector<DivisorPoint> at_infinity;
  const auto root_lc = rational_sqrt_exact_risch(p.back());
  for (size_t i = 0; i < kept.size(); ++i) {
    if (c[i] == 0) continue;
    if (!kept[i].at_infinity) {
      points.push_back({kept[i].x, kept[i].y, mpz_class(c[i] / g)});
      continue;
    }
    if (!root_lc) return kUndecided;
    at_infinity.push_back({0, kept[i].branch == 0 ? *root_lc : mpq_class(-*root_lc), mpz_class(c[i] / g)});
  }
  std::vector<ResiduePlace> scaled;
  for (size_t i = 0; i < places.size(); ++i)
    if (cp[i] != 0)
      scaled.push_back({qpoly_trimmed(places[i].minpoly), places[i].x_poly, qpoly_trimmed(places[i].y_poly),
                        mpz_class(cp[i] / g), places[i].all_conjugates});
  if (points.empty() && at_infinity.empty() && scaled.empty()) return kUndecided;

  if (qpoly_degree(p) % 2 == 1) return torsion_order_by_reduction(p, points, scaled);

  // Even degree: a rational root that no point or place lies over moves to
  // infinity, which leaves one point there.
  for (const mpq_class& root : qpoly_rational_roots(p)) {
    budget_poll();
    if (std::any_of(points.begin(), points.end(), [&](const DivisorPoint& pt) { return pt.x == root; })) continue;
    auto moved = move_root_to_infinity(p, root, points);
    if (!moved) return kUndecided;
    const uint64_t m = uint64_t(qpoly_degree(p) - 2) / 2 + 1;
    std::vector<ResiduePlace> moved_places;
    for (const ResiduePlace& pl : scaled) {
      auto mp = moved_place(pl, root, m);
      if (!mp) break;
      moved_places.push_back(std::move(*mp));
    }
    if (moved_places.size() != scaled.size()) continue;
    moved->points.insert(moved->points.end(), at_infinity.begin(), at_infinity.end());
    return torsion_order_by_reduction(moved->poly, moved->points, moved_places);
  }
  return kUndecided;
}

}  // namespace quorvane
