/*
 * Writes the log terms of places over Q(√d) on a genus 1 curve y² = P as real logarithms and
 * arctangents. quadratic_places turns a quadratic residue factor into four places, twisting by k
 * so that their coordinates stay in Q(√d). quadratic_field_log_term maps these and the rational
 * places to the elliptic model and splits the residues into a 1 part and a √d part. For each part
 * it needs a torsion sum, builds a Miller function from the scaled divisor, and real_log_terms
 * turns that into an expression. An absent result may come from a step cap as well as from a point
 * of infinite order.
 */
#include "integrate/algebraic/curve_genus_one_quadratic.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/algebraic/curve_elliptic.hpp"
#include "integrate/algebraic/curve_find_order.hpp"
#include "integrate/algebraic/curve_weierstrass.hpp"
#include "integrate/algebraic/genus_zero.hpp"
#include "integrate/rational/k_rational.hpp"

namespace quorvane {

namespace {

using QuadraticFactor = BasicMillerFactor<QuadraticNumber>;

// Miller's construction takes one step per unit of multiplicity; past this
// many the answer would be no use (as on the rational route).
constexpr uint64_t kMaxQuadraticMillerSteps = 256;

QuadraticNumber eval_at(const QPoly& f, const QuadraticNumber& t) {
  QuadraticNumber v;
  for (auto c = f.rbegin(); c != f.rend(); ++c) v = v * t + QuadraticNumber(*c);
  return v;
}

// √β in Q(√d): with N = a² − d·b² a rational square, β = (u + v√d)² has
// u² = (a ± √N)/2 and v = b/(2u), or u = 0 and v² = a/d.
std::optional<QuadraticNumber> quadratic_sqrt(const QuadraticNumber& beta, const mpq_class& d) {
  // A rational β is either r² or d·v²: over d = 2, β = 9 gives 3 and β = 18 gives 3√2.
  if (beta.b == 0) {
    if (const auto r = rational_sqrt_exact_risch(beta.a)) return QuadraticNumber(*r);
    if (const auto v = rational_sqrt_exact_risch(beta.a / d)) return QuadraticNumber(0, *v, d);
    return std::nullopt;
  }
  // For β = 3 + 2√2 the norm is 9 − 8 = 1, so u² is tried as 2 and then 1; the second gives u = 1,
  // v = 1 and the root 1 + √2.
  const auto root_n = rational_sqrt_exact_risch(beta.norm());
  if (!root_n) return std::nullopt;
  for (const mpq_class& u2 : {mpq_class((beta.a + *root_n) / 2), mpq_class((beta.a - *root_n) / 2)}) {
    // u = 0 would force b = 0, which the branch above has handled, and the division by 2u needs a
    // nonzero u.
    if (u2 == 0) continue;
    if (const auto u = rational_sqrt_exact_risch(u2)) return QuadraticNumber(*u, mpq_class(beta.b / (2 * *u)), d);
  }
  return std::nullopt;
}

// The least k > 0 (1 first) with α/k a square in Q(√d), and that square root.
std::optional<std::pair<mpz_class, QuadraticNumber>> twist_of(const QuadraticNumber& alpha, const mpq_class& d) {
  std::vector<mpz_class> candidates{1};
  // Dividing α by k divides its norm by k², so a norm that is not a square rules out every k at
  // once.
  const auto root_n = rational_sqrt_exact_risch(alpha.norm());
  if (!root_n) return std::nullopt;
  for (const mpq_class& s : {mpq_class((alpha.a + *root_n) / 2), mpq_class((alpha.a - *root_n) / 2)}) {
    // If α/k = (u + v√d)² with u nonzero, then k·u² = s, so k is the squarefree part of s. A root
    // with u = 0 needs s·d instead.
    for (const mpq_class& t : {s, mpq_class(s * d)}) {
      if (t == 0) continue;
      const auto k = squarefree_kernel(t);
      if (k && *k > 0) candidates.push_back(*k);
    }
  }
  // Ascending order makes the first success the least k among the candidates; a repeated candidate
  // only repeats a failed trial.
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

// A factor Y − λX − ν (or X − c) over Q(√d) as g + √d·h, h absent when 0.
struct FactorParts {
  ExprId g;
  std::optional<ExprId> h;
};

// The rational parts of slope and intercept go through model.factor, and their √d parts form h
// with the sign turned. Y has coefficient 1, so it never enters h: λ = 1 + 2√d and ν = 3 give the
// line with slope 1 and intercept 3 as g, and h = −2X.
FactorParts factor_parts(const GenusOneModel& model, const QuadraticFactor& f, ExprPool& pool) {
  if (!f.intercept) {
    const ExprId g = model.factor(MillerFactor{f.slope.a, std::nullopt});
    if (f.slope.b == 0) return {g, std::nullopt};
    return {g, rational(pool, mpq_class(-f.slope.b))};
  }
  const ExprId g = model.factor(MillerFactor{f.slope.a, f.intercept->a});
  std::vector<ExprId> h;
  if (f.slope.b != 0) h.push_back(times(pool, mpq_class(-f.slope.b), model.X));
  if (f.intercept->b != 0) h.push_back(rational(pool, mpq_class(-f.intercept->b)));
  if (h.empty()) return {g, std::nullopt};
  return {g, h.size() == 1 ? h.front() : pool.add(std::move(h))};
}

// The real form of c·log f (component 1) or c·√d·log f (component √d) for
// f the quotient of the factors, one term per factor.
ExprId real_log_terms(const GenusOneModel& model, const BasicMillerFunction<QuadraticNumber>& f, bool root_d,
                      const mpq_class& c, const mpq_class& d, ExprPool& pool) {
  std::vector<ExprId> terms;
  const ExprId two = pool.integer_i32(2);
  const auto add_factor = [&](const QuadraticFactor& factor, int sign) {
    budget_poll();
    const auto [g, h_part] = factor_parts(model, factor, pool);
    const bool rational_factor = !h_part;
    // Without an h, g is only a placeholder: each branch below tests rational_factor before h
    // could reach a term.
    const ExprId h = h_part.value_or(g);
    if (!root_d) {
      // (c/4)·log(N²), N = g² − d·h²; (c/2)·log(g²) when h = 0.
      const ExprId g2 = pool.pow(g, two);
      if (rational_factor) {
        const ExprId l = pool.func("log", {g2});
        terms.push_back(times(pool, mpq_class(sign * c / 2), l));
        return;
      }
      // log f is replaced by half the log of f times its conjugate g − √d·h. Squaring that product
      // N keeps the argument of the log from being negative and turns 1/2 into 1/4.
      const ExprId h2 = pool.pow(h, two);
      const ExprId dh2 = times(pool, mpq_class(-d), h2);
      const ExprId n = pool.add({g2, dh2});
      const ExprId n2 = pool.pow(n, two);
      const ExprId l = pool.func("log", {n2});
      terms.push_back(times(pool, mpq_class(sign * c / 4), l));
      return;
    }
    // With d > 0 the factor is itself real, so its square serves as the argument, and halving the
    // coefficient makes up for the square.
    if (d > 0) {
      const ExprId root = pool.func("sqrt", {rational(pool, d)});
      const ExprId rh = pool.mul({root, h});
      const ExprId f1 = rational_factor ? g : pool.add({g, rh});
      const ExprId f2 = pool.pow(f1, two);
      const ExprId l = pool.func("log", {f2});
      const ExprId cr = times(pool, mpq_class(sign * c / 2), root);
      terms.push_back(pool.mul({cr, l}));
      return;
    }
    // A real factor has a constant argument.
    if (rational_factor) return;
    // For d < 0, √d = i·√−d, and log f has the imaginary part atan(√−d·h/g) up to a constant. The
    // product of the two i's gives the minus sign in the coefficient below.
    const ExprId root = pool.func("sqrt", {rational(pool, mpq_class(-d))});
    const ExprId rh = pool.mul({root, h});
    const ExprId inv_g = pool.pow(g, pool.integer_i32(-1));
    const ExprId ratio = pool.mul({rh, inv_g});
    const ExprId a = pool.func("atan", {ratio});
    const ExprId cr = times(pool, mpq_class(-sign * c), root);
    terms.push_back(pool.mul({cr, a}));
  };
  for (const QuadraticFactor& factor : f.numerator) add_factor(factor, 1);
  for (const QuadraticFactor& factor : f.denominator) add_factor(factor, -1);
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
}

}  // namespace

std::optional<QuadraticPlaces> quadratic_places(const QPoly& p, const ConjugateResidue& c) {
  const QPoly factor = qpoly_trimmed(c.factor);
  // The residue must be a pure multiple of y, because the places built below rely on it changing
  // sign together with y.
  if (c.degree != 2 || qpoly_degree(factor) != 2 || qpoly_degree(qpoly_trimmed(c.rational_part)) >= 0)
    return std::nullopt;
  // disc = m²·d with d squarefree, so θ = (−b + m√d)/(2a). For t² − 2t − 7, disc = 32, d = 2, m =
  // 4 and θ = 1 + 2√2. A kernel of 1 means that the factor splits over Q, so there is no quadratic
  // field.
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
  // Since P(θ) = k·ρ², y = k·ρ satisfies y² = k·P(θ): the places lie on the twisted curve y² =
  // k·P(x), not on y² = P. The residue u·√P(θ) is √k·u·ρ, and r leaves out that √k.
  const QuadraticNumber y = QuadraticNumber(mpq_class(k)) * rho, r = u * rho;
  QuadraticPlaces out{k, d, {}};
  // Each sign of y comes with its conjugate over Q(√d), and the residues r and −r make the four
  // add up to zero.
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
    // No result means that the place cannot be mapped, which ends the attempt; a result holding no
    // point is O and is kept as such.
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

  std::vector<ExprId> terms;
  // Residues a + b√d give two separate integer divisors, one from the a's and one from the b's,
  // each with its own denominator D, torsion order and Miller function.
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
    const auto sum = weighted_sum(model->curve, weighted);
    if (!sum) return std::nullopt;
    const auto order = ec_torsion_order(model->curve, *sum);
    // With a sum of infinite order no multiple of the divisor is principal, so there is no
    // function to take the log of.
    if (!order) return std::nullopt;
    uint64_t steps = 0;
    for (auto& w : weighted) {
      budget_poll();
      // |m| ≤ the cap before the product, so it cannot overflow.
      const uint64_t m = w.multiplicity >= 0 ? uint64_t(w.multiplicity) : uint64_t(0) - uint64_t(w.multiplicity);
      if (m > kMaxQuadraticMillerSteps) return std::nullopt;
      // Multiplicities 3 and −3 with order 5 take 15 + 15 = 30 steps. The early exits also keep
      // the scaled multiplicity below small enough for int64_t.
      steps += m * *order;
      if (steps > kMaxQuadraticMillerSteps) return std::nullopt;
      w.multiplicity *= int64_t(*order);
    }
    const auto miller = miller_function(model->curve, weighted);
    if (!miller || !*miller) return std::nullopt;
    // The Miller function belongs to the component times D·order, so its log is divided by that: D
    // = 6 and order 5 give c = 1/30.
    const mpq_class c(mpz_class(1), D * *order);
    terms.push_back(real_log_terms(*model, **miller, root_d, c, d, pool));
  }
  const ExprId term = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
  return GenusOneLogTerm{term, model->singular_x};
}

}  // namespace quorvane
