#include "integrate/algebraic/curves/genus_zero.hpp"

#include <map>

#include "budget/budget.hpp"
#include "flint/integer_factor.hpp"
#include "integrate/algebraic/curves/trager_log.hpp"
#include "integrate/algebraic/curves/genus_zero_torsion.hpp"
#include "integrate/rational/k_rational.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

// Factoring is the only step whose cost grows fast with the size of P(x₀),
// and one factorisation cannot be interrupted: below this size it is quick.
constexpr size_t kMaxKernelBits = 128;
// Places of one divisor; the torsion test caps its multipliers itself.
constexpr size_t kMaxPlaces = 64;

GenusOneVerdict combine(GenusOneVerdict a, GenusOneVerdict b) {
  if (a == GenusOneVerdict::NonTorsion || b == GenusOneVerdict::NonTorsion) return GenusOneVerdict::NonTorsion;
  if (a == GenusOneVerdict::Undecided || b == GenusOneVerdict::Undecided) return GenusOneVerdict::Undecided;
  return GenusOneVerdict::Torsion;
}

TragerVerdict to_verdict(GenusOneVerdict v) {
  switch (v) {
    case GenusOneVerdict::Torsion: return TragerVerdict::Torsion;
    case GenusOneVerdict::NonTorsion: return TragerVerdict::NonTorsion;
    case GenusOneVerdict::Undecided: break;
  }
  return TragerVerdict::Undecided;
}

// The rational places of the divisor with their residues as multipliers:
// the component of the residues along the basis element 1. Refused (none)
// when a finite place is not on the curve.
std::optional<std::vector<PlaceResidue>> rational_component(const QPoly& P, const std::vector<PlaceResidue>& rational) {
  for (const auto& r : rational) {
    budget_poll();
    if (!r.at_infinity && r.y * r.y != qpoly_eval(P, r.x)) return std::nullopt;
  }
  return rational;
}

mpq_class residue_sum(const std::vector<PlaceResidue>& rational) {
  mpq_class s = 0;
  for (const auto& r : rational) s += r.residue;
  return s;
}

}  // namespace

std::optional<mpz_class> squarefree_kernel(const mpq_class& q) {
  if (q == 0) return mpz_class(0);
  const mpz_class w = q.get_num() * q.get_den();
  if (mpz_sizeinbase(w.get_mpz_t(), 2) > kMaxKernelBits) return std::nullopt;
  budget_poll();
  const auto f = factor_integer_safely(w);
  budget_poll();
  if (!f) return std::nullopt;
  mpz_class k = f->sign;
  for (const auto& [p, e] : f->factors)
    if (e % 2 == 1) k *= p;
  return k;
}

TragerVerdict trager_rational_places(const QPoly& P, const std::vector<PlaceResidue>& rational,
                                     const std::vector<ConjugateResidue>& algebraic) {
  if (rational.size() + algebraic.size() > kMaxPlaces) return TragerVerdict::Undecided;
  auto component_one = rational_component(P, rational);
  if (!component_one) return TragerVerdict::Refused;
  // Places sharing a kernel k share one √k: y = ±ρ·√k at every one of them.
  std::map<mpz_class, std::vector<PlaceResidue>> twisted;
  mpq_class total = residue_sum(rational);
  for (const auto& place : algebraic) {
    budget_poll();
    const QPoly xp = qpoly_trimmed(place.factor);
    if (place.degree != 1 || xp.size() != 2) return TragerVerdict::Refused;
    if (qpoly_degree(place.rational_part) > 0 || qpoly_degree(place.radical_part) > 0) return TragerVerdict::Refused;
    const mpq_class x0 = -xp[0] / xp[1];
    const mpq_class w = qpoly_eval(P, x0);
    if (w == 0) return TragerVerdict::Refused;
    const auto k = squarefree_kernel(w);
    if (!k) return TragerVerdict::Undecided;
    const auto rho = rational_sqrt_exact_risch(w / mpq_class(*k));
    if (!rho) return TragerVerdict::Refused;
    const mpq_class u1 = qpoly_coeff(place.rational_part, 0), u2 = qpoly_coeff(place.radical_part, 0);
    total += 2 * u1;
    // Residues u1 ± u2·ρ·√k at (x₀, ±ρ√k). Along 1 the pair contributes
    // u1·((x₀, y) + (x₀, −y)), which is u1 times the divisor of x − x₀ plus
    // the places at infinity: only those remain of its class.
    if (*k == 1) {
      component_one->push_back(PlaceResidue{.y = *rho, .x = x0, .residue = u1 + u2 * *rho});
      component_one->push_back(PlaceResidue{.y = -*rho, .x = x0, .residue = u1 - u2 * *rho});
      continue;
    }
    component_one->push_back(PlaceResidue{.residue = u1, .branch = 0, .at_infinity = true});
    component_one->push_back(PlaceResidue{.residue = u1, .branch = 1, .at_infinity = true});
    // Along √k: u2·ρ·((x₀, ρ√k) − (x₀, −ρ√k)). (x, y) ↦ (x, y·√k) maps
    // y² = P onto y² = k·P over Q(√k) and these places to the rational
    // points (x₀, ±k·ρ): torsion is kept by the isomorphism.
    if (u2 == 0) continue;
    auto& points = twisted[*k];
    points.push_back(PlaceResidue{.y = mpq_class(*k) * *rho, .x = x0, .residue = u2 * *rho});
    points.push_back(PlaceResidue{.y = -mpq_class(*k) * *rho, .x = x0, .residue = -u2 * *rho});
  }
  // The residue theorem: a divisor whose residues do not sum to zero is not
  // the residue divisor of any differential.
  if (total != 0) return TragerVerdict::Refused;
  if (component_one->empty() && twisted.empty()) return TragerVerdict::Undecided;
  GenusOneVerdict verdict = genus_one_torsion(P, *component_one).verdict;
  for (const auto& [k, points] : twisted) {
    if (verdict == GenusOneVerdict::NonTorsion) break;
    verdict = combine(verdict, genus_one_torsion(qpoly_scale(P, mpq_class(k)), points).verdict);
  }
  return to_verdict(verdict);
}

namespace {

// (c0 + c1·s, c1): the first two coefficients of f at x = s + t.
QPoly shift_linear(const QPoly& f, const mpq_class& s) {
  const mpq_class c0 = qpoly_coeff(f, 0), c1 = qpoly_coeff(f, 1);
  return qpoly_trimmed({c0 + c1 * s, c1});
}

std::vector<mpq_class> padded(const QPoly& f, int64_t n) {
  std::vector<mpq_class> v;
  for (int64_t i = 0; i < n; ++i) v.push_back(qpoly_coeff(f, i));
  return v;
}

}  // namespace

std::optional<ConjugatePlaces> quadratic_conjugate_places(const QPoly& P, const ConjugateResidue& place) {
  const QPoly c = qpoly_trimmed(place.factor);
  if (place.degree != 2 || c.size() != 3) return std::nullopt;
  const mpq_class h = c[1] / c[2] / 2, s = -h, D = h * h - c[0] / c[2];
  const QPoly r{-D, 0, 1};
  const QPoly e = shift_linear(qpoly_rem(P, c), s);
  const QPoly u1 = shift_linear(place.rational_part, s), u2 = shift_linear(place.radical_part, s);
  // (x-image, y, residue) of the four places, in one field.
  struct Image {
    QPoly x, y, residue;
  };
  std::vector<Image> images;
  QPoly field;
  if (const auto g = galois_quartic_tower(r, e)) {
    const auto m = TowerModulus::make(g->min_poly);
    if (!m) return std::nullopt;
    const QPoly v = tower_rem(
        qpoly_add(tower_eval(u1, g->alpha, *m), tower_mul(tower_eval(u2, g->alpha, *m), g->beta, *m)), *m);
    for (const auto& sigma : g->automorphisms) {
      budget_poll();
      images.push_back({tower_eval(g->alpha, sigma, *m), tower_eval(g->beta, sigma, *m), tower_eval(v, sigma, *m)});
    }
    field = g->min_poly;
  } else if (const auto o = galois_closure_octic(r, e)) {
    const auto m = TowerModulus::make(o->min_poly);
    if (!m) return std::nullopt;
    const QPoly minus_alpha = qpoly_scale(o->alpha, -1);
    const QPoly a1 = tower_eval(u1, o->alpha, *m), a2 = tower_eval(u2, o->alpha, *m);
    const QPoly b1 = tower_eval(u1, minus_alpha, *m), b2 = tower_eval(u2, minus_alpha, *m);
    const QPoly a2b = tower_mul(a2, o->beta, *m), b2b = tower_mul(b2, o->beta_conj, *m);
    images = {{o->alpha, o->beta, qpoly_add(a1, a2b)},
              {o->alpha, qpoly_scale(o->beta, -1), qpoly_sub(a1, a2b)},
              {minus_alpha, o->beta_conj, qpoly_add(b1, b2b)},
              {minus_alpha, qpoly_scale(o->beta_conj, -1), qpoly_sub(b1, b2b)}};
    field = o->min_poly;
  } else {
    return std::nullopt;
  }
  // The tower operations do not test irreducibility: when √P(θ) already lies
  // in Q(θ) the "field" splits, its elements stand for two places at once,
  // and neither the conjugates below nor a root modulo p name one place.
  const auto factors = qpoly_factor(field);
  if (factors.size() != 1 || int64_t(factors.front().second) != qpoly_degree(field)) return std::nullopt;
  const auto m = TowerModulus::make(field);
  if (!m) return std::nullopt;
  const int64_t n = std::max<int64_t>(1, m->degree());
  ConjugatePlaces out;
  QPoly sum;
  for (const auto& im : images) {
    budget_poll();
    const QPoly x = qpoly_add(im.x, QPoly{s});
    const QPoly y = tower_rem(im.y, *m);
    // Every conjugate must be a point of y² = P in the one field.
    if (!qpoly_sub(tower_mul(y, y, *m), tower_eval(P, x, *m)).empty()) return std::nullopt;
    sum = qpoly_add(sum, im.residue);
    out.places.push_back({field, qpoly_trimmed(x), y});
    out.residues.push_back(padded(tower_rem(im.residue, *m), n));
  }
  if (!tower_rem(sum, *m).empty()) return std::nullopt;
  return out;
}

TragerVerdict trager_quadratic_place(const QPoly& P, const std::vector<PlaceResidue>& rational,
                                     const std::vector<ConjugateResidue>& algebraic) {
  if (algebraic.size() != 1 || algebraic[0].degree != 2 || qpoly_degree(algebraic[0].factor) != 2)
    return TragerVerdict::Refused;
  if (rational.size() > kMaxPlaces) return TragerVerdict::Undecided;
  const auto component_one = rational_component(P, rational);
  // The residues of the four conjugates sum to zero, so the rational places
  // must balance on their own.
  if (!component_one || residue_sum(rational) != 0) return TragerVerdict::Refused;
  const auto conjugates = quadratic_conjugate_places(P, algebraic[0]);
  if (!conjugates) return TragerVerdict::Undecided;
  // In a ℚ-basis 1, w₂, …, w_n of the residue field with trace-free wᵢ, the
  // coefficient of 1 is Tr(residue)/n, the same at all four conjugates; their
  // residues sum to zero (checked), so it is zero and the component of 1 is
  // the rational places alone, decided over Q by Mazur's bound.
  if (genus_one_torsion(P, *component_one).verdict == GenusOneVerdict::NonTorsion) return TragerVerdict::NonTorsion;
  // Every coordinate over the field's power basis, rational places included,
  // by reduction modulo primes: the four conjugates share one field and so
  // one root of its polynomial modulo each prime.
  const size_t n = conjugates->residues.front().size();
  std::vector<std::vector<mpq_class>> entry_rows;
  for (const PlaceResidue& r : rational) {
    std::vector<mpq_class> row(n, mpq_class(0));
    row[0] = r.residue;
    entry_rows.push_back(std::move(row));
  }
  std::vector<ResiduePlace> places;
  for (const ConjugatePlace& c : conjugates->places) places.push_back({c.field_poly, c.x, c.y, mpz_class(0), false});
  const auto verdict = trager_log_part(P, rational, entry_rows, places, conjugates->residues, n);
  if (verdict.tag == TorsionVerdict::Tag::NonTorsion) return TragerVerdict::NonTorsion;
  return TragerVerdict::Undecided;
}

}  // namespace quorvane
