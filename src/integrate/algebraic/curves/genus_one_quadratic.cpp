#include "integrate/algebraic/curves/genus_one_quadratic.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/elliptic.hpp"
#include "integrate/algebraic/curves/find_order.hpp"
#include "integrate/algebraic/curves/genus_one.hpp"
#include "integrate/algebraic/curves/weierstrass.hpp"
#include "integrate/algebraic/curves/genus_zero.hpp"
#include "integrate/rational/k_rational.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

using QuadraticFactor = BasicMillerFactor<QuadraticNumber>;

// Miller's construction takes one step per unit of multiplicity; past this
// many the answer would be no use (as on the rational route).
constexpr uint64_t kMaxQuadraticMillerSteps = 256;

// Torsion points have small heights, bounded through the curve's coefficients;
// a multiple past this many bits is taken for a point of infinite order (a
// decline, which proves nothing).
size_t torsion_bits(const EllipticCurve& e) { return 8 * (coordinate_bits(e.a) + coordinate_bits(e.b)) + 256; }

QuadraticNumber eval_at(const QPoly& f, const QuadraticNumber& t) {
  QuadraticNumber v;
  for (auto c = f.rbegin(); c != f.rend(); ++c) v = v * t + QuadraticNumber(*c);
  return v;
}

// √β in Q(√d): with N = a² − d·b² a rational square, β = (u + v√d)² has
// u² = (a ± √N)/2 and v = b/(2u), or u = 0 and v² = a/d.
std::optional<QuadraticNumber> quadratic_sqrt(const QuadraticNumber& beta, const mpq_class& d) {
  if (beta.b == 0) {
    if (const auto r = rational_sqrt_exact_risch(beta.a)) return QuadraticNumber(*r);
    if (const auto v = rational_sqrt_exact_risch(beta.a / d)) return QuadraticNumber(0, *v, d);
    return std::nullopt;
  }
  const auto root_n = rational_sqrt_exact_risch(beta.norm());
  if (!root_n) return std::nullopt;
  for (const mpq_class& u2 : {mpq_class((beta.a + *root_n) / 2), mpq_class((beta.a - *root_n) / 2)}) {
    if (u2 == 0) continue;
    if (const auto u = rational_sqrt_exact_risch(u2)) return QuadraticNumber(*u, mpq_class(beta.b / (2 * *u)), d);
  }
  return std::nullopt;
}

// The least k > 0 (1 first) with α/k a square in Q(√d), and that square root.
std::optional<std::pair<mpz_class, QuadraticNumber>> twist_of(const QuadraticNumber& alpha, const mpq_class& d) {
  std::vector<mpz_class> candidates{1};
  const auto root_n = rational_sqrt_exact_risch(alpha.norm());
  if (!root_n) return std::nullopt;
  for (const mpq_class& s : {mpq_class((alpha.a + *root_n) / 2), mpq_class((alpha.a - *root_n) / 2)}) {
    for (const mpq_class& t : {s, mpq_class(s * d)}) {
      if (t == 0) continue;
      const auto k = squarefree_kernel(t);
      if (k && *k > 0) candidates.push_back(*k);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  for (const mpz_class& k : candidates) {
    budget_poll();
    const QuadraticNumber scaled(alpha.a / k, alpha.b / k, d);
    if (const auto rho = quadratic_sqrt(scaled, d)) return std::pair{k, *rho};
  }
  return std::nullopt;
}

ExprId rational(ExprPool& pool, const mpq_class& c) { return pool.from_rational(c); }

// c·e, leaving e alone for c = 1.
ExprId times(ExprPool& pool, const mpq_class& c, ExprId e) {
  if (c == 1) return e;
  const ExprId k = rational(pool, c);
  return pool.mul({k, e});
}

// Past this degree of a numerator or denominator the product of the factors
// would be no use as an answer.
constexpr int64_t kMaxFunctionDegree = 256;

bool too_big(const CurveFunction& f) {
  return std::any_of(f.begin(), f.end(), [](const RatFn& r) {
    return qpoly_degree(r.num) > kMaxFunctionDegree || qpoly_degree(r.den) > kMaxFunctionDegree;
  });
}

CurveFunction linear(const CurveFunction& a, const mpq_class& m, const CurveFunction& b, const mpq_class& n) {
  const RatFn rm = RatFn::from_rational(m), rn = RatFn::from_rational(n);
  return {RatFn::add(RatFn::mul(rm, a[0]), RatFn::mul(rn, b[0])),
          RatFn::add(RatFn::mul(rm, a[1]), RatFn::mul(rn, b[1]))};
}

CurveFunction one() { return {RatFn::from_int(1), RatFn{}}; }

// g + √d·h on y² = P.
struct FieldFunction {
  CurveFunction g, h;
};

FieldFunction field_mul(const FieldFunction& a, const FieldFunction& b, const mpq_class& d, const QPoly& p) {
  const CurveFunction gg = curve_function_mul(a.g, b.g, p), hh = curve_function_mul(a.h, b.h, p);
  const CurveFunction gh = curve_function_mul(a.g, b.h, p), hg = curve_function_mul(a.h, b.g, p);
  return {linear(gg, 1, hh, d), linear(gh, 1, hg, 1)};
}

// Y − λX − ν, or X − c, with X and Y the model's coordinates.
FieldFunction factor_function(const QuadraticFactor& f, const CurveFunction& X, const CurveFunction& Y) {
  if (!f.intercept)
    return {linear(X, 1, one(), mpq_class(-f.slope.a)), linear(one(), mpq_class(-f.slope.b), one(), 0)};
  const CurveFunction g = linear(linear(Y, 1, X, mpq_class(-f.slope.a)), 1, one(), mpq_class(-f.intercept->a));
  const CurveFunction h = linear(X, mpq_class(-f.slope.b), one(), mpq_class(-f.intercept->b));
  return {g, h};
}

std::optional<FieldFunction> factor_product(const std::vector<QuadraticFactor>& factors, const CurveFunction& X,
                                            const CurveFunction& Y, const mpq_class& d, const QPoly& p) {
  FieldFunction out{one(), {}};
  for (const QuadraticFactor& f : factors) {
    budget_poll();
    out = field_mul(out, factor_function(f, X, Y), d, p);
    if (too_big(out.g) || too_big(out.h)) return std::nullopt;
  }
  return out;
}

// A factor Y − λX − ν (or X − c) as g + √d·h, g and h expressions in the
// model's coordinates.
std::pair<ExprId, ExprId> factor_parts(const GenusOneModel& model, const QuadraticFactor& f, ExprPool& pool) {
  if (!f.intercept) {
    const ExprId g = model.factor(MillerFactor{f.slope.a, std::nullopt});
    return {g, rational(pool, mpq_class(-f.slope.b))};
  }
  const ExprId g = model.factor(MillerFactor{f.slope.a, f.intercept->a});
  const ExprId lx = times(pool, mpq_class(-f.slope.b), model.X);
  const ExprId c = rational(pool, mpq_class(-f.intercept->b));
  return {g, pool.add({lx, c})};
}

// c·log f₁ (component 1) or c·√d·log f₂ (component √d) in real form, one
// logarithm per factor g + √d·h of f: (c/4)·log((g² − d·h²)²) for f₁, whose
// norm is a constant times f₁², and (c·√d/2)·log((g + √d·h)²) for f₂ when
// d > 0. Multiplied out, the factors would lose their digits to cancellation
// at the zeros of high order they share at the residue places and the
// model's base point. For d < 0 the arctangent is of one function: with
// f₂ = N/M and Z = N·σ(M), f₂/σ(f₂) = (1 + √d·r)/(1 − √d·r), r = Z_h/Z_g, so
// c·√d·log f₂ is −c·√|d|·atan(√|d|·r) up to a constant.
std::optional<ExprId> component_term(const BasicMillerFunction<QuadraticNumber>& f, bool root_d, const mpq_class& c,
                                     const mpq_class& d, const QPoly& p, const GenusOneModel& model, ExprId x,
                                     ExprId s, ExprPool& pool, std::vector<ExprId>& jumps_at_zeros) {
  const ExprId two = pool.integer_i32(2);
  // √|d|, which component 1 does not use.
  const ExprId root = root_d ? pool.func("sqrt", {rational(pool, mpq_class(d > 0 ? d : -d))}) : two;
  if (root_d && d < 0) {
    const auto coordinates = genus_one_coordinates(p);
    if (!coordinates) return std::nullopt;
    const auto& [X, Y] = *coordinates;
    const auto N = factor_product(f.numerator, X, Y, d, p);
    const auto M = factor_product(f.denominator, X, Y, d, p);
    if (!N || !M) return std::nullopt;
    const FieldFunction Z = field_mul(*N, {M->g, linear(M->h, -1, one(), 0)}, d, p);
    const auto inv_g = curve_function_inv(Z.g, p);
    if (!inv_g) return std::nullopt;
    const CurveFunction r = curve_function_mul(Z.h, *inv_g, p);
    // r = r₀ + r₁·y is infinite only at the poles of r₀ and r₁, so the
    // arctangent can jump only at the real roots of their denominators.
    QPoly poles = qpoly_lcm(r[0].den, r[1].den);
    if (qpoly_degree(poles) > 0) {
      poles = qpoly_quo(poles, qpoly_gcd(poles, qpoly_derivative(poles)));
      jumps_at_zeros.push_back(qpoly_to_expr(poles, x, pool));
    }
    const ExprId r_expr = algebraic_part_to_expr({r[0], r[1]}, s, x, pool);
    const ExprId u = pool.mul({root, r_expr});
    const ExprId a = pool.func("atan", {u});
    const ExprId coefficient = times(pool, mpq_class(-c), root);
    return pool.mul({coefficient, a});
  }
  std::vector<ExprId> logs;
  const auto add_logs = [&](const std::vector<QuadraticFactor>& factors, int sign) {
    for (const QuadraticFactor& factor : factors) {
      budget_poll();
      const auto [g, h] = factor_parts(model, factor, pool);
      ExprId argument;
      if (root_d) {
        const ExprId rh = pool.mul({root, h});
        argument = pool.add({g, rh});
      } else {
        const ExprId g2 = pool.pow(g, two);
        const ExprId h2 = pool.pow(h, two);
        const ExprId dh2 = times(pool, mpq_class(-d), h2);
        argument = pool.add({g2, dh2});
      }
      const ExprId square = pool.pow(argument, two);
      const ExprId l = pool.func("log", {square});
      logs.push_back(sign > 0 ? l : pool.mul({pool.integer_i32(-1), l}));
    }
  };
  add_logs(f.numerator, 1);
  add_logs(f.denominator, -1);
  if (logs.empty()) return pool.integer_i32(0);
  const ExprId total = logs.size() == 1 ? logs.front() : pool.add(std::move(logs));
  const ExprId coefficient = root_d ? times(pool, mpq_class(c / 2), root) : rational(pool, mpq_class(c / 4));
  return pool.mul({coefficient, total});
}

// The places (x₀, ±ρ·√d) over a rational x₀ with P(x₀) = ρ²·d < 0: conjugate
// to each other, with residues ±u·ρ·√d.
std::optional<QuadraticPlaces> imaginary_places(const QPoly& p, const QPoly& factor, const QPoly& radical_part) {
  const mpq_class x0 = -factor[0] / factor[1];
  const mpq_class w = qpoly_eval(p, x0);
  if (w >= 0) return std::nullopt;
  const auto kernel = squarefree_kernel(w);
  if (!kernel) return std::nullopt;
  const mpq_class d(*kernel);
  const auto rho = rational_sqrt_exact_risch(w / d);
  if (!rho) return std::nullopt;
  const QuadraticNumber y(0, *rho, d), r(0, mpq_class(*rho * qpoly_eval(radical_part, x0)), d);
  return QuadraticPlaces{1, d, {{x0, y, r}, {x0, -y, -r}}};
}

}  // namespace

std::optional<QuadraticPlaces> quadratic_places(const QPoly& p, const ConjugateResidue& c) {
  const QPoly factor = qpoly_trimmed(c.factor);
  if (qpoly_degree(qpoly_trimmed(c.rational_part)) >= 0) return std::nullopt;
  if (c.degree == 1 && qpoly_degree(factor) == 1) return imaginary_places(qpoly_trimmed(p), factor, c.radical_part);
  if (c.degree != 2 || qpoly_degree(factor) != 2) return std::nullopt;
  const mpq_class disc = factor[1] * factor[1] - 4 * factor[0] * factor[2];
  const auto kernel = squarefree_kernel(disc);
  if (!kernel || *kernel == 1) return std::nullopt;
  const mpq_class d(*kernel);
  const auto m = rational_sqrt_exact_risch(disc / d);
  if (!m) return std::nullopt;
  const QuadraticNumber theta(mpq_class(-factor[1] / (2 * factor[2])), mpq_class(*m / (2 * factor[2])), d);
  const auto twist = twist_of(eval_at(qpoly_trimmed(p), theta), d);
  if (!twist) return std::nullopt;
  const auto& [k, rho] = *twist;
  const QuadraticNumber u = eval_at(qpoly_trimmed(c.radical_part), theta);
  const QuadraticNumber y = QuadraticNumber(mpq_class(k)) * rho, r = u * rho;
  QuadraticPlaces out{k, d, {}};
  for (const QuadraticPlace& pl : {QuadraticPlace{theta, y, r}, QuadraticPlace{theta, -y, -r}}) {
    out.places.push_back(pl);
    out.places.push_back({pl.x.conjugate(), pl.y.conjugate(), pl.residue.conjugate()});
  }
  return out;
}

std::optional<GenusOneLogTerm> quadratic_field_log_term(const QPoly& p, const ResidueDivisor& rational_places,
                                                        const std::vector<QuadraticPlace>& quadratic,
                                                        const mpq_class& d, ExprId x, ExprId s, ExprPool& pool) {
  const auto model = genus_one_model(p, x, s, pool);
  if (!model) return std::nullopt;
  // Every place as a point of the model, with its residue.
  std::vector<std::pair<QuadraticPoint, QuadraticNumber>> points;
  for (const PlaceResidue& pl : rational_places) {
    budget_poll();
    const auto point = model->place(pl);
    if (!point) return std::nullopt;
    const QuadraticPoint embedded =
        *point ? QuadraticPoint{BasicAffinePoint<QuadraticNumber>{(*point)->x, (*point)->y}} : QuadraticPoint{};
    points.emplace_back(embedded, QuadraticNumber(pl.residue));
  }
  for (const QuadraticPlace& pl : quadratic) {
    budget_poll();
    const auto point = model->quadratic_place(pl.x, pl.y);
    if (!point) return std::nullopt;
    points.emplace_back(*point, pl.residue);
  }

  std::vector<ExprId> terms, jumps_at_zeros;
  for (const bool root_d : {false, true}) {
    mpz_class D = 1;
    for (const auto& [pt, r] : points) {
      const mpq_class& coordinate = root_d ? r.b : r.a;
      mpz_lcm(D.get_mpz_t(), D.get_mpz_t(), coordinate.get_den_mpz_t());
    }
    std::vector<BasicWeightedPoint<QuadraticNumber>> weighted;
    for (const auto& [pt, r] : points) {
      const mpq_class& coordinate = root_d ? r.b : r.a;
      const mpz_class m = coordinate.get_num() * (D / coordinate.get_den());
      if (m == 0) continue;
      if (!m.fits_slong_p()) return std::nullopt;
      weighted.push_back({pt, int64_t(m.get_si())});
    }
    if (weighted.empty()) continue;
    // Miller's construction takes Σ|m|·order steps: the sum is capped before
    // the points are added up.
    uint64_t total = 0;
    for (const auto& w : weighted) {
      total += w.multiplicity >= 0 ? uint64_t(w.multiplicity) : uint64_t(0) - uint64_t(w.multiplicity);
      if (total > kMaxQuadraticMillerSteps) return std::nullopt;
    }
    const auto sum = weighted_sum(model->curve, weighted);
    if (!sum) return std::nullopt;
    const auto order = ec_torsion_order(model->curve, *sum, torsion_bits(model->curve));
    if (!order || total * *order > kMaxQuadraticMillerSteps) return std::nullopt;
    for (auto& w : weighted) w.multiplicity *= int64_t(*order);
    const auto miller = miller_function(model->curve, weighted);
    if (!miller || !*miller) return std::nullopt;
    const mpq_class c(mpz_class(1), D * *order);
    const auto term = component_term(**miller, root_d, c, d, p, *model, x, s, pool, jumps_at_zeros);
    if (!term) return std::nullopt;
    terms.push_back(*term);
  }
  const ExprId term = terms.empty()       ? pool.integer_i32(0)
                      : terms.size() == 1 ? terms.front()
                                          : pool.add(std::move(terms));
  return GenusOneLogTerm{term, model->singular_x, std::move(jumps_at_zeros)};
}

}  // namespace quorvane
