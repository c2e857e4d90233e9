/*
 * Settles the cheap cases first: residues with a nonzero sum, or no genus, end Undecided; all-zero
 * residues and genus 0 are principal. The rest goes to the Jacobian test, or for square roots of
 * genus 1 to adding up weighted points on a Weierstrass model. Undecided proves nothing.
 */
#include "integrate/algebraic/curves/find_order.hpp"

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/genus.hpp"
#include "integrate/algebraic/curves/jacobian_torsion.hpp"
#include "integrate/algebraic/curves/residue_scale.hpp"
#include "integrate/algebraic/curves/weierstrass.hpp"

namespace quorvane {

namespace {

constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};
constexpr TorsionVerdict kPrincipal{TorsionVerdict::Tag::Torsion, 1};

TorsionVerdict genus_one_order(const QPoly& p, const ResidueDivisor& divisor) {
  const auto model = genus_one_places(p);
  if (!model) return kUndecided;
  const IntegerResidues m = integer_residues(divisor);
  std::vector<WeightedPoint> points;
  for (size_t i = 0; i < divisor.size(); ++i) {
    budget_poll();
    // A place the model cannot map (or maps off the curve) leaves the class unknown.
    const auto point = model->place(divisor[i]);
    if (!point) return kUndecided;
    // The gcd is nonzero since find_order has already returned on all-zero residues. Residues 2/3
    // and −2/3 scale to 2 and −2 with gcd 2, giving k = 1 and −1.
    const mpz_class k = m.scaled[i] / m.gcd;
    if (!*point || k == 0) continue;
    if (!k.fits_slong_p()) return kUndecided;
    points.push_back({*point, int64_t(k.get_si())});
  }
  const auto sum = weighted_sum(model->curve, points);
  if (!sum) return kUndecided;
  // No bit limit is passed, so an absent order means infinite order and NonTorsion below is
  // justified.
  if (const auto order = ec_torsion_order(model->curve, *sum)) return {TorsionVerdict::Tag::Torsion, *order};
  return {TorsionVerdict::Tag::NonTorsion, 1};
}

}  // namespace

TorsionVerdict find_order(uint64_t n, const QPoly& p0, const ResidueDivisor& divisor) {
  mpq_class total = 0;
  bool all_zero = true;
  for (const PlaceResidue& r : divisor) {
    budget_poll();
    total += r.residue;
    all_zero = all_zero && r.residue == 0;
  }
  if (total != 0) return kUndecided;
  // An empty divisor also ends here.
  if (all_zero) return kPrincipal;
  const QPoly p = qpoly_trimmed(p0);
  const auto genus = superelliptic_genus(int64_t(n), p);
  if (!genus) return kUndecided;
  if (*genus == 0) return kPrincipal;
  if (*genus >= 2) {
    const auto v = jacobian_torsion_order(n, p, divisor, {});
    return v ? *v : kUndecided;
  }
  // y³ = cubic has genus 1 too, but the model is for square roots.
  if (n != 2) return kUndecided;
  return genus_one_order(p, divisor);
}

}  // namespace quorvane
