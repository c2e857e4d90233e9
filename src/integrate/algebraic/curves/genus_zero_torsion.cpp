#include "integrate/algebraic/curves/genus_zero_torsion.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/elliptic.hpp"
#include "integrate/algebraic/curves/residue_scale.hpp"
#include "integrate/algebraic/curves/weierstrass.hpp"
#include "integrate/rational/k_rational.hpp"

namespace quorvane {

namespace {

// Heights grow with the square of the multiplier: the sum of the integer
// multipliers is capped before the work, the coordinates during it.
constexpr int64_t kMaxMultiplier = 4096;
// Entries of one combination (merging them is quadratic).
constexpr size_t kMaxPoints = 256;

using Combination = std::vector<PlaceResidue>;

bool same_place(const PlaceResidue& a, const PlaceResidue& b) {
  if (a.at_infinity != b.at_infinity) return false;
  return a.at_infinity ? (a.branch == 0) == (b.branch == 0) : a.x == b.x && a.y == b.y;
}

bool on_curve(const QPoly& p, const PlaceResidue& pt) {
  return pt.at_infinity || pt.y * pt.y == qpoly_eval(p, pt.x);
}

// One entry per place, zero coefficients dropped: a place listed twice with
// opposite coefficients is no place of the divisor, and must not be needed
// as a point (a place at infinity may be irrational).
Combination merged(const Combination& combination) {
  Combination out;
  for (const PlaceResidue& pt : combination) {
    budget_poll();
    const auto same = std::find_if(out.begin(), out.end(), [&](const PlaceResidue& o) { return same_place(o, pt); });
    if (same == out.end()) {
      out.push_back(pt);
    } else {
      same->residue += pt.residue;
    }
  }
  std::erase_if(out, [](const PlaceResidue& o) { return o.residue == 0; });
  return out;
}

// y² = P with P = (c·x² + β·x + γ)² + δ·x + ε, c² the leading coefficient:
// u = y + c·x² + β·x + γ and w = 4c·u·x + 2β·u + δ satisfy
// w² = 8c·u³ + (4β² − 16c·γ)·u² + (4β·δ − 8c·ε)·u + δ², an isomorphism of
// the smooth models taking the place y ~ +c·x² at infinity to the origin and
// y ~ −c·x² to (0, −δ). Points are checked on the quartic first.
std::optional<std::pair<QPoly, Combination>> quartic_to_cubic(const QPoly& p, const Combination& combination) {
  const auto c = rational_sqrt_exact_risch(p[4]);
  if (!c) return std::nullopt;
  const mpq_class beta = p[3] / (2 * *c);
  const mpq_class gamma = (p[2] - beta * beta) / (2 * *c);
  const mpq_class delta = p[1] - 2 * beta * gamma, eps = p[0] - gamma * gamma;
  QPoly cubic{delta * delta, 4 * beta * delta - 8 * *c * eps, 4 * beta * beta - 16 * *c * gamma, 8 * *c};
  Combination mapped;
  for (const PlaceResidue& pt : combination) {
    budget_poll();
    if (pt.at_infinity) {
      mapped.push_back(pt.branch == 0 ? PlaceResidue{.residue = pt.residue, .branch = 0, .at_infinity = true}
                                      : PlaceResidue{.y = -delta, .x = 0, .residue = pt.residue});
      continue;
    }
    if (!on_curve(p, pt)) return std::nullopt;
    const mpq_class u = pt.y + *c * pt.x * pt.x + beta * pt.x + gamma;
    mapped.push_back(PlaceResidue{.y = 4 * *c * u * pt.x + 2 * beta * u + delta, .x = u, .residue = pt.residue});
  }
  return std::pair{std::move(cubic), std::move(mapped)};
}

// y² = P with a rational point (x₀, y₀), y₀ ≠ 0, of the combination:
// t = 1/(x − x₀) and v = y·t² give v² = R(t) = t⁴·P(x₀ + 1/t), a quartic
// whose leading coefficient P(x₀) = y₀² is a square. (x₀, ±y₀) become the
// places at infinity (branch 0 for the positive y). The places at infinity
// of P are irrational here (its leading coefficient is no square): they may
// only occur as a·(∞₊ + ∞₋), which is a·((x₀, y₀) + (x₀, −y₀)) plus the
// divisor of x − x₀; otherwise none.
std::optional<std::pair<QPoly, Combination>> move_point_to_infinity(const QPoly& p, const Combination& combination) {
  const auto pivot = std::find_if(combination.begin(), combination.end(),
                                  [](const PlaceResidue& c) { return !c.at_infinity && c.y != 0; });
  if (pivot == combination.end()) return std::nullopt;
  const mpq_class x0 = pivot->x;
  // S(s) = P(x₀ + s) by Horner's rule; R is S with its coefficients reversed.
  QPoly shifted;
  for (auto c = p.rbegin(); c != p.rend(); ++c) shifted = qpoly_add(qpoly_mul(shifted, QPoly{x0, 1}), QPoly{*c});
  shifted.resize(5);
  QPoly reversed(shifted.rbegin(), shifted.rend());
  Combination moved;
  std::array<mpq_class, 2> infinite{0, 0};
  for (const PlaceResidue& pt : combination) {
    budget_poll();
    if (pt.at_infinity) {
      infinite[pt.branch == 0 ? 0 : 1] += pt.residue;
      continue;
    }
    if (!on_curve(p, pt)) return std::nullopt;
    if (pt.x == x0) {
      moved.push_back(PlaceResidue{.residue = pt.residue, .branch = pt.y > 0 ? 0u : 1u, .at_infinity = true});
      continue;
    }
    const mpq_class t = 1 / (pt.x - x0);
    moved.push_back(PlaceResidue{.y = pt.y * t * t, .x = t, .residue = pt.residue});
  }
  if (infinite[0] != infinite[1]) return std::nullopt;
  if (infinite[0] != 0) {
    moved.push_back(PlaceResidue{.residue = infinite[0], .branch = 0, .at_infinity = true});
    moved.push_back(PlaceResidue{.residue = infinite[0], .branch = 1, .at_infinity = true});
  }
  return std::pair{qpoly_trimmed(std::move(reversed)), merged(moved)};
}

// On the short model Y² = X³ + aX + b of the cubic (X = c₃x + c₂/3, Y = c₃y)
// the place at infinity is the origin.
TorsionResult cubic_torsion(const QPoly& p, const Combination& combination) {
  const auto model = cubic_to_weierstrass(p);
  if (!model) return {};
  if (!std::ranges::all_of(combination, [&](const PlaceResidue& pt) { return on_curve(p, pt); })) return {};
  const IntegerResidues multipliers = integer_residues(combination);
  int64_t total = 0;
  std::vector<WeightedPoint> points;
  for (size_t i = 0; i < combination.size(); ++i) {
    budget_poll();
    const PlaceResidue& pt = combination[i];
    const mpz_class& n = multipliers.scaled[i];
    const mpz_class size = abs(n);
    if (size > kMaxMultiplier || (total += size.get_si()) > kMaxMultiplier) return {};
    if (pt.at_infinity || n == 0) continue;
    points.push_back({AffinePoint{model->c3 * pt.x + model->c2 / 3, model->c3 * pt.y}, n.get_si()});
  }
  const auto sum = weighted_sum(model->curve(), points);
  if (!sum) return {};
  if (const auto order = ec_torsion_order(model->curve(), *sum)) return {GenusOneVerdict::Torsion, *order};
  return {GenusOneVerdict::NonTorsion, 0};
}

}  // namespace

TorsionResult genus_one_torsion(const QPoly& P, const Combination& given) {
  const QPoly p = qpoly_trimmed(P);
  if (given.size() > kMaxPoints) return {};
  const Combination combination = merged(given);
  if (qpoly_degree(p) == 3) return cubic_torsion(p, combination);
  if (qpoly_degree(p) != 4 || qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) > 0) return {};
  // A quartic model has no canonical origin: only degree-0 classes are meant.
  mpq_class degree = 0;
  for (const PlaceResidue& pt : combination) degree += pt.residue;
  if (degree != 0) return {};
  if (combination.empty()) return {GenusOneVerdict::Torsion, 1};
  const auto quartic = rational_sqrt_exact_risch(p[4]) ? std::optional{std::pair{p, combination}}
                                                      : move_point_to_infinity(p, combination);
  if (!quartic) return {};
  const auto cubic = quartic_to_cubic(quartic->first, quartic->second);
  if (!cubic) return {};
  return cubic_torsion(cubic->first, cubic->second);
}

}  // namespace quorvane
