#include "integrate/algebraic/curves/genus_one.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/elliptic.hpp"
#include "integrate/algebraic/curves/find_order.hpp"
#include "integrate/algebraic/curves/genus.hpp"
#include "integrate/algebraic/curves/genus_one_quadratic.hpp"
#include "integrate/algebraic/curves/hermite.hpp"
#include "integrate/algebraic/curves/residue_scale.hpp"
#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/weierstrass.hpp"
#include "integrate/algebraic/curves/genus_zero.hpp"
#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "integrate/algebraic/sqrt/probe.hpp"
#include "integrate/rational/k_rational.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Points of both signs tried on every curve, so that P > 0 on both sides of
// the origin is sampled on both.
constexpr double kFixedPoints[] = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8, -0.3, -1.4, -2.7, -3.6, -4.9, -5.8};
// Fractions of a gap between real roots, and offsets beyond the outer roots
// in units of the roots' spread.
constexpr double kGapFractions[] = {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};
constexpr double kOuterOffsets[] = {0.1, 0.3, 0.7, 1.5, 3.0};
constexpr double kAdmissible = 1e-6;
constexpr double kAvoidRadius = 1e-3;
constexpr int64_t kMaxLocatedPoleDegree = 64;
// Miller's construction takes one step, and leaves one or two factors in the
// logarithm's argument, per unit of multiplicity; the heights of its partial
// sums grow with the steps. Past this many the answer would be no use.
constexpr uint64_t kMaxGenusOneMillerSteps = 256;

F64Coefficients to_f64(const QPoly& p) {
  F64Coefficients c;
  for (const mpq_class& a : qpoly_trimmed(p)) c.push_back(a.get_d());
  return c;
}

std::vector<double> real_roots(const QPoly& p) {
  const F64Coefficients c = to_f64(p);
  if (c.size() < 2) return {};
  const auto roots = complex_roots_f64(c);
  if (!roots) return {};
  std::vector<double> out = split_real_roots(*roots).real;
  std::erase_if(out, [](double r) { return !std::isfinite(r); });
  std::sort(out.begin(), out.end());
  return out;
}

ExprId product_of_factor_images(const GenusOneModel& model, const std::vector<MillerFactor>& factors,
                                ExprPool& pool) {
  if (factors.empty()) return pool.integer_i32(1);
  std::vector<ExprId> images;
  for (const MillerFactor& f : factors) {
    budget_poll();
    images.push_back(model.factor(f));
  }
  if (images.size() == 1) return images.front();
  return pool.mul(std::move(images));
}

// m·k in 64 bits, absent on overflow.
std::optional<int64_t> checked_product(int64_t m, int64_t k) {
  int64_t out = 0;
  if (__builtin_mul_overflow(m, k, &out)) return std::nullopt;
  return out;
}

}  // namespace

ExprId algebraic_part_to_expr(const std::vector<RatFn>& g, ExprId s, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i].is_zero()) continue;
    ExprId term = qpoly_to_expr(g[i].num, x, pool);
    if (qpoly_degree(g[i].den) > 0) {
      const ExprId den = qpoly_to_expr(g[i].den, x, pool);
      const ExprId minus_one = pool.integer_i32(-1);
      const ExprId inv = pool.pow(den, minus_one);
      term = pool.mul({term, inv});
    }
    if (i >= 1) {
      const ExprId k = pool.integer_i32(int32_t(i));
      const ExprId si = pool.pow(s, k);
      term = pool.mul({term, si});
    }
    terms.push_back(term);
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

std::vector<double> genus_one_sample_points(const QPoly& p, const std::vector<RatFn>& integrand,
                                            const std::vector<double>& avoid0) {
  std::vector<double> avoid = avoid0;
  for (const RatFn& c : integrand) {
    // Past this degree the poles are not located: a point that lands on one
    // gives a non-finite value, which the check refuses.
    if (qpoly_degree(c.den) > kMaxLocatedPoleDegree) continue;
    const auto poles = real_roots(c.den);
    avoid.insert(avoid.end(), poles.begin(), poles.end());
  }
  const std::vector<double> roots = real_roots(p);
  std::vector<double> candidates(std::begin(kFixedPoints), std::end(kFixedPoints));
  if (!roots.empty()) {
    const double spread = std::max(1.0, std::max(std::abs(roots.front()), std::abs(roots.back())));
    for (size_t i = 0; i + 1 < roots.size(); ++i) {
      for (double f : kGapFractions) candidates.push_back(roots[i] + (roots[i + 1] - roots[i]) * f);
    }
    for (double o : kOuterOffsets) {
      candidates.push_back(roots.back() + o * spread);
      candidates.push_back(roots.front() - o * spread);
    }
  }
  const F64Coefficients pc = to_f64(p);
  std::vector<double> out;
  for (double t : candidates) {
    budget_poll();
    if (!std::isfinite(t) || !(horner_f64(pc, t) > kAdmissible)) continue;
    const double radius = kAvoidRadius * (1 + std::abs(t));
    const auto near = [&](double a) { return std::abs(a - t) < radius; };
    if (std::any_of(avoid.begin(), avoid.end(), near) || std::any_of(out.begin(), out.end(), near)) continue;
    out.push_back(t);
  }
  return out;
}

namespace {

// Rational residues at places with rational coordinates: a torsion divisor of
// order n gets (1/(2n·D))·log f², D the common denominator of the residues
// and f Miller's function with divisor n·D times the divisor.
std::optional<GenusOneLogTerm> genus_one_log_term(const QPoly& p, const ResidueDivisor& divisor, ExprId x, ExprId s,
                                          ExprPool& pool) {
  const TorsionVerdict verdict = find_order(2, p, divisor);
  if (verdict.tag != TorsionVerdict::Tag::Torsion) return std::nullopt;
  if (divisor.empty()) return GenusOneLogTerm{pool.integer_i32(0), {}};
  const auto model = genus_one_model(p, x, s, pool);
  if (!model) return std::nullopt;

  const IntegerResidues scaled = integer_residues(divisor);
  std::vector<WeightedPoint> weighted;
  for (size_t i = 0; i < divisor.size(); ++i) {
    budget_poll();
    const mpz_class& m = scaled.scaled[i];
    if (!m.fits_slong_p()) return std::nullopt;
    const auto point = model->place(divisor[i]);
    if (!point) return std::nullopt;
    weighted.push_back({*point, int64_t(m.get_si())});
  }
  // find_order's order is that of the divisor divided by the gcd of its
  // multiplicities; Miller's construction needs the order of the divisor itself.
  const auto sum = weighted_sum(model->curve, weighted);
  if (!sum) return std::nullopt;
  const auto order = ec_torsion_order(model->curve, *sum);
  if (!order) return std::nullopt;
  uint64_t steps = 0;
  for (WeightedPoint& w : weighted) {
    const auto m = checked_product(w.multiplicity, int64_t(*order));
    if (!m) return std::nullopt;
    w.multiplicity = *m;
    steps += *m >= 0 ? uint64_t(*m) : uint64_t(0) - uint64_t(*m);
    if (steps > kMaxGenusOneMillerSteps) return std::nullopt;
  }
  const auto miller = miller_function(model->curve, weighted);
  if (!miller || !*miller) return std::nullopt;

  ExprId f = product_of_factor_images(*model, (*miller)->numerator, pool);
  if (!(*miller)->denominator.empty()) {
    const ExprId den = product_of_factor_images(*model, (*miller)->denominator, pool);
    const ExprId minus_one = pool.integer_i32(-1);
    const ExprId inv = pool.pow(den, minus_one);
    f = pool.mul({f, inv});
  }
  // log(f²)/2 rather than log f: the same derivative, and real wherever f is
  // real, on both sides of a sign change of f.
  const ExprId two = pool.integer_i32(2);
  const ExprId f2 = pool.pow(f, two);
  const ExprId log_f = pool.func("log", {f2});
  const mpq_class coefficient(mpz_class(1), 2 * scaled.lcm * *order);
  const ExprId c = pool.from_rational(coefficient);
  return GenusOneLogTerm{pool.mul({c, log_f}), model->singular_x};
}

// The places over one rational x₀ with P(x₀) = ρ²·k, k > 1 squarefree:
// y = ±ρ·√k, with residues ±u·ρ·√k (u the residue of B at x₀).
struct TwistedPair {
  mpq_class x0, rho, u;
};

// The pair over a conjugate record, keyed by its kernel; absent when the
// places are not over a rational point, when A has a residue there (the
// rational part), or when P(x₀) < 0 (√k imaginary: those places go to the
// quadratic-field route, whose real answer is an arctangent).
std::optional<std::pair<mpz_class, TwistedPair>> twisted_pair(const QPoly& p, const ConjugateResidue& c) {
  const QPoly factor = qpoly_trimmed(c.factor);
  if (c.degree != 1 || qpoly_degree(factor) != 1 || qpoly_degree(c.rational_part) >= 0 ||
      qpoly_degree(c.radical_part) > 0)
    return std::nullopt;
  const mpq_class x0 = -factor[0] / factor[1];
  const mpq_class w = qpoly_eval(p, x0);
  if (w <= 0) return std::nullopt;
  const auto k = squarefree_kernel(w);
  if (!k || *k <= 1) return std::nullopt;
  const auto rho = rational_sqrt_exact_risch(w / mpq_class(*k));
  if (!rho) return std::nullopt;
  return std::pair{*k, TwistedPair{x0, *rho, qpoly_coeff(c.radical_part, 0)}};
}

}  // namespace

std::optional<GenusOneAnswer> genus1_elliptic_log(const QPoly& p0, const std::vector<RatFn>& integrand, ExprId x,
                                                  ExprId s, ExprPool& pool) {
  const QPoly p = qpoly_trimmed(p0);
  const int64_t d = qpoly_degree(p);
  const auto genus = superelliptic_genus(2, p);
  if ((d != 3 && d != 4) || !genus || *genus != 1 || integrand.size() != 2) return std::nullopt;

  const auto reduced = hermite_reduce_curve(2, p, integrand);
  if (!reduced) return std::nullopt;
  const auto divisor = certified_residue_divisor(2, p, reduced->h);
  if (!divisor || divisor->status != DivisorStatus::Complete) return std::nullopt;

  // Places over irrational y = ±ρ·√k: (x, y) ↦ (x, √k·y) carries them to the
  // rational points (x₀, ±k·ρ) of Y² = k·P, where their residues ±u·ρ are
  // rational. One √k serves every place of one kernel, so the twisted
  // component is one divisor on one curve; by Trager's criterion it must be
  // torsion on its own, and √k times its logarithm (written in Y = √k·s)
  // carries the residues ±u·ρ·√k. Places over the roots of a quadratic join
  // the divisor of their kernel with coordinates in Q(√d); one field per
  // kernel, as residues in two fields would span more than two coordinates.
  struct Twist {
    ResidueDivisor rational;
    std::vector<QuadraticPlace> quadratic;
    std::optional<mpq_class> d;
  };
  std::map<mpz_class, Twist> twisted;
  twisted[1].rational = divisor->places;
  for (const ConjugateResidue& c : divisor->conjugates) {
    budget_poll();
    if (const auto pair = twisted_pair(p, c)) {
      const auto& [k, t] = *pair;
      const mpq_class y = mpq_class(k) * t.rho, r = t.u * t.rho;
      twisted[k].rational.push_back(PlaceResidue{y, t.x0, r, 0});
      twisted[k].rational.push_back(PlaceResidue{mpq_class(-y), t.x0, mpq_class(-r), 1});
      continue;
    }
    auto places = quadratic_places(p, c);
    if (!places) return std::nullopt;
    Twist& group = twisted[places->k];
    if (group.d && *group.d != places->d) return std::nullopt;
    group.d = places->d;
    group.quadratic.insert(group.quadratic.end(), places->places.begin(), places->places.end());
  }

  std::vector<ExprId> terms{algebraic_part_to_expr(reduced->g, s, x, pool)};
  std::vector<mpq_class> singular;
  std::vector<SideCondition> conditions;
  for (const auto& [k, group] : twisted) {
    ExprId y_k = s, root_k = s;
    if (k != 1) {
      root_k = pool.func("sqrt", {pool.from_rational(mpq_class(k))});
      y_k = pool.mul({root_k, s});
    }
    const QPoly pk = qpoly_scale(p, mpq_class(k));
    const auto t = group.d ? quadratic_field_log_term(pk, group.rational, group.quadratic, *group.d, x, y_k, pool)
                           : genus_one_log_term(pk, group.rational, x, y_k, pool);
    if (!t) return std::nullopt;
    terms.push_back(k != 1 ? pool.mul({root_k, t->term}) : t->term);
    singular.insert(singular.end(), t->singular_x.begin(), t->singular_x.end());
    for (ExprId denominator : t->jumps_at_zeros) conditions.push_back(SideCondition::non_zero(denominator));
  }
  const ExprId F = simplify(pool.add(std::move(terms)), pool).value;

  std::vector<double> avoid;
  for (const mpq_class& a : singular) avoid.push_back(a.get_d());
  const auto points = genus_one_sample_points(p, integrand, avoid);
  if (!numeric_probe_at(F, integrand, p, x, pool, points, kGenusOneCheckPoints)) return std::nullopt;
  return GenusOneAnswer{F, std::move(conditions)};
}

}  // namespace quorvane
