/*
 * Decides whether some multiple of a residue divisor on yⁿ = P is principal, and which one, by
 * cases on the genus. find_order first screens the residue sum and the all-zero divisor, answers
 * genus 0 at once, passes higher genus to jacobian_torsion_order, and sends genus 1 with n = 2 to
 * genus_one_order. There the places become points of an elliptic curve, weighted_sum adds them,
 * and the order of the sum is the verdict. A step that cannot be carried out gives Undecided,
 * never NonTorsion.
 */
#include "integrate/algebraic/curve_find_order.hpp"

#include "budget/budget.hpp"
#include "integrate/algebraic/curve_genus.hpp"
#include "integrate/algebraic/curve_jacobian_torsion.hpp"
#include "integrate/algebraic/curve_weierstrass.hpp"

namespace quorvane {

namespace {

constexpr TorsionVerdict kUndecided{TorsionVerdict::Tag::Undecided, 1};
constexpr TorsionVerdict kPrincipal{TorsionVerdict::Tag::Torsion, 1};

TorsionVerdict genus_one_order(const QPoly& p, const ResidueDivisor& divisor) {
  const auto model = genus_one_places(p);
  if (!model) return kUndecided;
  mpz_class l = 1, g = 0;
  for (const PlaceResidue& r : divisor) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), r.residue.get_den_mpz_t());
  std::vector<mpz_class> m;
  for (const PlaceResidue& r : divisor) {
    budget_poll();
    m.push_back(r.residue.get_num() * (l / r.residue.get_den()));
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), m.back().get_mpz_t());
  }
  std::vector<WeightedPoint> points;
  for (size_t i = 0; i < divisor.size(); ++i) {
    budget_poll();
    // A place the model cannot map (or maps off the curve) leaves the class unknown.
    const auto point = model->place(divisor[i]);
    if (!point) return kUndecided;
    // g is nonzero because find_order has already returned for an all-zero divisor. Residues 1/2
    // and −1/2 give l = 2, m = 1, −1 and g = 1; residues 2 and −2 give g = 2 and again k = 1, −1.
    const mpz_class k = m[i] / g;
    if (!*point || k == 0) continue;
    if (!k.fits_slong_p()) return kUndecided;
    points.push_back({*point, int64_t(k.get_si())});
  }
  const auto sum = weighted_sum(model->curve, points);
  if (!sum) return kUndecided;
  if (const auto order = ec_torsion_order(model->curve, *sum)) return {TorsionVerdict::Tag::Torsion, *order};
  return {TorsionVerdict::Tag::NonTorsion, 1};
}

}  // namespace

template <class F>
std::optional<BasicCurvePoint<F>> weighted_sum(const EllipticCurve& e,
                                               const std::vector<BasicWeightedPoint<F>>& points) {
  BasicCurvePoint<F> sum;
  for (const BasicWeightedPoint<F>& w : points) {
    budget_poll();
    const BasicCurvePoint<F> base = w.multiplicity >= 0 ? w.point : ec_neg(w.point);
    // Subtracting in unsigned arithmetic keeps the magnitude right even for the least int64_t,
    // whose negation would overflow.
    const uint64_t k = w.multiplicity >= 0 ? uint64_t(w.multiplicity) : uint64_t(0) - uint64_t(w.multiplicity);
    const auto multiple = ec_mul(e, k, base);
    if (!multiple) return std::nullopt;
    sum = ec_add(e, sum, *multiple);
  }
  return sum;
}

template std::optional<CurvePoint> weighted_sum(const EllipticCurve&, const std::vector<WeightedPoint>&);
template std::optional<QuadraticPoint> weighted_sum(const EllipticCurve&,
                                                    const std::vector<BasicWeightedPoint<QuadraticNumber>>&);

TorsionVerdict find_order(uint64_t n, const QPoly& p0, const ResidueDivisor& divisor) {
  mpq_class total = 0;
  bool all_zero = true;
  for (const PlaceResidue& r : divisor) {
    budget_poll();
    total += r.residue;
    all_zero = all_zero && r.residue == 0;
  }
  // Only a divisor of degree zero has a class in the Jacobian.
  if (total != 0) return kUndecided;
  if (all_zero) return kPrincipal;
  const QPoly p = qpoly_trimmed(p0);
  const auto genus = superelliptic_genus(int64_t(n), p);
  if (!genus) return kUndecided;
  // In genus 0 every divisor of degree zero is principal.
  if (*genus == 0) return kPrincipal;
  if (*genus >= 2) {
    const auto v = jacobian_torsion_order(n, p, divisor, {});
    return v ? *v : kUndecided;
  }
  if (n != 2) return kUndecided;
  return genus_one_order(p, divisor);
}

}  // namespace quorvane
