/*
 * Builds antiderivatives of b·√P, for P a cubic or quartic with rational coefficients, out of
 * elliptic integrals. Both entry points read P as a polynomial, take its Legendre reduction and
 * end in the same check: box certification, then a 128-bit comparison of F′ with the integrand
 * unless the residual was exactly zero. When b·P is constant, the answer is written straight from
 * the reduction. For a general rational b, lists of candidate terms are fitted at sample points,
 * and the first list whose combination passes the check wins. The answer carries the reduction's
 * interval as side conditions.
 */
#include "integrate/algebraic/elliptic/output.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/algebraic/elliptic/ansatz.hpp"
#include "integrate/algebraic/elliptic/callables.hpp"
#include "integrate/algebraic/elliptic/legendre.hpp"
#include "integrate/algebraic/elliptic/samples.hpp"
#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/algebraic/sqrt/weights.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest degree of the weight's numerator and denominator: the ansatz has
// deg N − deg D + 2 polynomial terms, and the fit is no better past this.
constexpr int64_t kMaxWeightDegree = 32;
// The fit proposes; the gate's settings (tolerance, snapping, drop, denominator).
const FitOptions kGate{1e-7, 1e-10, 1e-12, 60};
// Snaps within 1e-6 instead of 1e-10; the other settings, the 1e-7 fit tolerance included, equal
// those of kGate.
const FitOptions kLooseGate{1e-7, 1e-6, 1e-12, 60};
constexpr uint32_t kRecheckPrecision = 128;
constexpr int kRecheckPoints = 4;

// P held twice: exact trimmed coefficients for the reduction, and the same ones as doubles for
// root finding and sampling.
struct Radicand {
  QPoly exact;
  F64Coefficients f64;
};

std::optional<Radicand> genus_one_radicand(ExprId p, ExprId x, const ExprPool& pool) {
  // The degree is read from the tree before anything is expanded; products
  // such as (1 − x²)(1 − 4x²) are expanded by the integer reader.
  const auto degree = syntactic_degree(p, x, pool);
  if (degree && *degree > 4) return std::nullopt;
  auto q = integer_polynomial(p, x, pool, 4);
  // This reader is given no degree limit, so it runs only when the degree read from the tree is
  // known and at most 4.
  if (!q && degree) q = expr_to_qpoly(p, x, pool);
  if (!q) return std::nullopt;
  *q = qpoly_trimmed(std::move(*q));
  const int64_t n = qpoly_degree(*q);
  if (n != 3 && n != 4) return std::nullopt;
  F64Coefficients f = qpoly_to_f64(*q);
  // A nonzero rational can still underflow or overflow as a double, and the root finder divides by
  // this coefficient.
  if (f.back() == 0 || !std::isfinite(f.back())) return std::nullopt;
  return Radicand{std::move(*q), std::move(f)};
}

// A missing end becomes −∞ or +∞: a lone lower end of 2 gives (2, ∞).
SampleDomain domain_of(const EllipticReduction& r) {
  return SampleDomain{{}, r.lo ? r.lo->at : -kInf, r.hi ? r.hi->at : kInf};
}

// One condition per finite end: lo = 1 and hi = 3 give x − 1 > 0 and 3 − x > 0. A reduction valid
// on the whole line gives an empty list.
std::vector<SideCondition> interval_of(const EllipticReduction& r, ExprId x, ExprPool& pool) {
  std::vector<SideCondition> out;
  const ExprId minus = pool.integer_i32(-1);
  if (r.lo) {
    const ExprId neg = pool.mul({minus, r.lo->exact});
    out.push_back(SideCondition::positive(simplify(pool.add({x, neg}), pool).value));
  }
  if (r.hi) {
    const ExprId neg = pool.mul({minus, x});
    out.push_back(SideCondition::positive(simplify(pool.add({r.hi->exact, neg}), pool).value));
  }
  return out;
}

// Whether F′ − f encloses 0 in 128-bit balls, each narrower than 2^−100
// relative, at the first points of the plan inside the domain: no constant
// guessed from a double survives this unless it is right to that precision.
bool agrees_at_128_bits(ExprId big_f, ExprId f, ExprId x, const SamplePlan& plan, ExprPool& pool) {
  auto d = diff(big_f, x, pool);
  if (!d) return false;
  const ExprId minus = pool.integer_i32(-1);
  const ExprId neg = pool.mul({minus, f});
  const ExprId residual = simplify(pool.add({d->value, neg}), pool).value;
  if (is_zero_number(residual, pool)) return true;
  int agreeing = 0;
  for (const double t : plan.abscissae) {
    if (agreeing == kRecheckPoints) break;
    budget_poll();
    if (plan.in_domain && !plan.in_domain(t)) continue;
    IntervalEnv env(kRecheckPrecision);
    // The abscissa enters as an exact ball, so the width of the result comes from evaluating the
    // residual, not from t.
    env.bind(x, ArbBall::exact(kRecheckPrecision, t));
    const auto ball = interval_eval(env, residual, pool);
    const auto scale = eval_f64_with_registry(f, x, pool, t);
    // A point where either evaluation fails rejects the candidate rather than being skipped.
    // Containing zero is not enough either, since a wide ball would do so for a wrong constant;
    // hence the width test below.
    if (!ball || !scale || !ball->contains_zero()) return false;
    // Rounded up, so that the conversion to a double cannot make the ball look narrower than it
    // is.
    const double width = mpfr_get_d(ball->diameter_upper().get(), MPFR_RNDU);
    // With f(t) = 3 the ball may be at most 4·2^−100 = 2^−98 wide. The negated comparison also
    // rejects a NaN width.
    if (!(width <= std::ldexp(1.0, -100) * (1 + std::fabs(*scale)))) return false;
    ++agreeing;
  }
  // Running out of points inside the domain is a failure: three agreeing points are not enough.
  return agreeing == kRecheckPoints;
}

// Any other certificate gives none, which check treats as a rejection.
std::optional<EllipticCheck> level_of(const ResidualCertificate& c) {
  if (std::holds_alternative<residual::SymbolicZero>(c)) return EllipticCheck::Exact;
  if (std::holds_alternative<residual::BoxesCertified>(c)) return EllipticCheck::Certified;
  if (std::holds_alternative<residual::NumericallyChecked>(c)) return EllipticCheck::Numeric;
  return std::nullopt;
}

// The candidate checked twice: by the certification gate, then, unless its
// residual is exactly 0, at 128 bits.
std::optional<EllipticCheck> check(ExprId candidate, const ResidualTarget& target, ExprId x, const SamplePlan& plan,
                                   const CertificationOptions& options, ExprPool& pool) {
  const auto level = level_of(certify_residual_on_boxes(candidate, target, x, plan, options, pool));
  if (!level) return std::nullopt;
  // The exact expression target.f is compared here, not the double evaluator, whose rounding alone
  // would exceed the 2^−100 bound.
  if (*level != EllipticCheck::Exact && !agrees_at_128_bits(candidate, target.f, x, plan, pool)) return std::nullopt;
  return level;
}

struct Fitted {
  ExprId value;
  EllipticCheck level;
};

std::optional<Fitted> fit_and_certify_bases(const std::vector<std::vector<ExprId>>& bases,
                                            const std::vector<double>& fit_points, const F64Evaluator& numeric_target,
                                            const ResidualTarget& target, ExprId x, const SamplePlan& plan,
                                            const CertificationOptions& options, ExprPool& pool) {
  // Order matters: the first list to pass ends the search, so the caller puts plain lists before
  // those with extra terms.
  for (const auto& basis : bases) {
    // Near the roots of P the fitted values lose digits; a coefficient the
    // strict gate leaves unsnapped fails the 128-bit check, and the looser
    // snap is then tried, under the same check.
    for (const FitOptions& gate : {kGate, kLooseGate}) {
      budget_poll();
      const auto c = least_squares_gate(basis, x, fit_points, numeric_target, gate, pool);
      // The gates differ only in snapping, so a failed fit or assembly moves on to the next list;
      // only a failed check leads to the looser gate.
      if (!c) break;
      const auto candidate = assemble_fitted_combination(basis, *c, gate, constant_recogniser(), pool);
      if (!candidate) break;
      if (auto level = check(*candidate, target, x, plan, options, pool)) return Fitted{*candidate, *level};
    }
  }
  return std::nullopt;
}

// The terms of the ansatz, as the elliptic output names them.
struct Terms {
  ExprPool& pool;
  ExprId x, s, phi, m;
  ExprId F, E;

  // x^k·√P, with k = 0 and k = 1 written without a power node.
  ExprId T(int64_t k) {
    if (k == 0) return s;
    const ExprId xk = k == 1 ? x : pool.pow(x, pool.integer_i64(k));
    return pool.mul({xk, s});
  }
  // √P/(x − c)^j.
  ExprId L(ExprId c, int32_t j) {
    const ExprId minus = pool.integer_i32(-1);
    const ExprId neg = pool.mul({minus, c});
    const ExprId shifted = pool.add({x, neg});
    const ExprId exponent = pool.integer_i32(-j);
    const ExprId power = pool.pow(shifted, exponent);
    return pool.mul({s, power});
  }
  // Unlike F and E, this term does not include the reduction's multiplier, so its fitted
  // coefficient has to absorb that factor.
  ExprId Pi(ExprId n) { return simplify(pool.func("EllipticPi", {n, phi, m}), pool).value; }
};

// top is inclusive: top = 2 gives √P, x·√P and x²·√P.
std::vector<ExprId> polynomial_terms(Terms& t, int64_t top) {
  std::vector<ExprId> out;
  for (int64_t k = 0; k <= top; ++k) out.push_back(t.T(k));
  return out;
}

void append(std::vector<ExprId>& to, const std::vector<ExprId>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

// Walks the expression with an explicit stack, so depth costs no recursion. A subexpression shared
// by several parents is expanded once, thanks to seen.
bool has_elliptic_integral(ExprId e, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack = {e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const Head h = pool.head(id);
    if (h == Head::EllipticF || h == Head::EllipticE || h == Head::EllipticPi) return true;
    for_each_child(pool.node(id), Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return false;
}

// Handles a constant over √p: b·√p = c/√p with c = b·p, so b = 3/p gives c = 3. A nonzero a, or a
// c that depends on x, gives none.
std::optional<EllipticAnswer> elliptic_first_kind_output(ExprId a, ExprId b, ExprId p, ExprId x, ExprPool& pool,
                                                         const CertificationOptions& options) {
  if (!is_exact_zero(a, pool)) return std::nullopt;
  const ExprId c = simplify(pool.mul({b, p}), pool).value;
  if (!is_free_of(c, x, pool)) return std::nullopt;
  // c is free of x by now, so evaluating at 0 is an arbitrary choice.
  const auto c_v = eval_f64_with_registry(c, x, pool, 0.0);
  if (!c_v || !std::isfinite(*c_v) || *c_v == 0) return std::nullopt;
  const auto radicand = genus_one_radicand(p, x, pool);
  if (!radicand) return std::nullopt;
  budget_poll();
  const auto r = legendre_reduction(radicand->exact, x, pool);
  if (!r) return std::nullopt;
  const ExprId elliptic_f = pool.func("EllipticF", {r->amplitude, r->parameter});
  // multiplier·F has derivative 1/√P on the reduction's interval, so the factor c completes the
  // answer and no fit is needed.
  const ExprId product = pool.mul({c, r->multiplier, elliptic_f});
  const ExprId candidate = simplify(product, pool).value;
  const ExprId s = pool.func("sqrt", {p});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverse = pool.pow(s, minus_one);
  const ExprId integrand = simplify(pool.mul({c, inverse}), pool).value;
  const SamplePlan plan = build_sample_plan(radicand->f64, domain_of(*r));
  const ResidualTarget target{integrand, first_kind_target(radicand->f64, *c_v)};
  const auto level = check(candidate, target, x, plan, options, pool);
  if (!level) return std::nullopt;
  return EllipticAnswer{candidate, *level, interval_of(*r, x, pool)};
}

std::optional<EllipticAnswer> elliptic_higher_kind_output(ExprId a, ExprId b, ExprId p, ExprId x, ExprPool& pool,
                                                          const CertificationOptions& options) {
  if (!is_exact_zero(a, pool) || is_exact_zero(b, pool)) return std::nullopt;
  const auto radicand = genus_one_radicand(p, x, pool);
  if (!radicand) return std::nullopt;
  auto weight = expr_to_qpoly_pair(b, x, pool);
  if (!weight) return std::nullopt;
  QPoly num = qpoly_trimmed(std::move(weight->first)), den = qpoly_trimmed(std::move(weight->second));
  // The degree limit applies before common factors are cancelled, which bounds the cost of the gcd
  // below.
  if (den.empty() || std::max(qpoly_degree(num), qpoly_degree(den)) > kMaxWeightDegree) return std::nullopt;
  // A common factor would otherwise show up as a pole the weight does not have: (x − 1)/(x² − 1)
  // has its only pole at −1.
  if (const QPoly g = qpoly_gcd(num, den); qpoly_degree(g) >= 1) {
    num = qpoly_quo(num, g);
    den = qpoly_quo(den, g);
  }
  const F64Coefficients nf = qpoly_to_f64(num), df = qpoly_to_f64(den);
  if (std::ranges::all_of(df, [](double v) { return v == 0; })) return std::nullopt;
  budget_poll();
  const auto r = legendre_reduction(radicand->exact, x, pool);
  // The negated comparison refuses a NaN parameter along with m ≥ 1.
  if (!r || !(r->parameter_f64 < 1) || !std::isfinite(r->multiplier_f64)) return std::nullopt;

  const ExprId s = pool.func("sqrt", {p});
  const ExprId ef = pool.func("EllipticF", {r->amplitude, r->parameter});
  const ExprId ee = pool.func("EllipticE", {r->amplitude, r->parameter});
  // With the multiplier inside, F has derivative 1/√P, so its fitted coefficient need not
  // reproduce a factor that is often a surd.
  const ExprId F = simplify(pool.mul({r->multiplier, ef}), pool).value;
  const ExprId E = simplify(pool.mul({r->multiplier, ee}), pool).value;
  Terms t{pool, x, s, r->amplitude, r->parameter, F, E};

  // The real roots of P, ascending, with their exact values.
  std::vector<ExactPoint> roots;
  const auto complex_roots = complex_roots_f64(radicand->f64);
  if (!complex_roots) return std::nullopt;
  std::vector<double> real = split_real_roots(*complex_roots).real;
  std::ranges::sort(real);
  // A root without a recognised exact form is left out of roots but stays in real, so the samples
  // still avoid it.
  for (const double v : real)
    if (auto e = exact_real_root(pool, radicand->exact, v)) roots.push_back({v, *e});
  // The weight's growth at infinity: degree 3 over degree 1 gives delta = 2, and the terms √P to
  // x³·√P, four in all.
  const int64_t delta = std::max<int64_t>(qpoly_degree(num) - std::max<int64_t>(qpoly_degree(den), 0), 0);

  std::vector<double> avoid;
  if (r->special_point) avoid.push_back(r->special_point->at);
  for (const double v : real) avoid.push_back(v);
  const std::vector<ExactPoint> poles = real_poles_of_weight(num, den, pool);
  const std::vector<Characteristic> chars = third_kind_characteristics(poles, real, r->amplitude, x, pool);
  for (const Characteristic& c : chars) avoid.push_back(c.pole.at);

  std::vector<ExprId> pis;
  for (const Characteristic& c : chars) pis.push_back(t.Pi(c.exact));
  std::vector<ExprId> specials;
  if (r->special_point) specials = {t.L(r->special_point->exact, 1), t.L(r->special_point->exact, 2)};
  // If a real root were missing, roots[0] might not be the smallest one, so the root terms are
  // then left out altogether.
  const bool all_roots_exact = roots.size() == real.size();

  std::vector<std::vector<ExprId>> bases;
  std::vector<ExprId> basis = polynomial_terms(t, delta + 1);
  append(basis, {F, E});
  bases.push_back(basis);
  // For a cubic with one real root, sin²φ has (x − q)² in its denominator, q being the special
  // point, so E′ has a pole there that these terms can cancel.
  if (!specials.empty()) {
    basis = polynomial_terms(t, delta + 1);
    append(basis, specials);
    append(basis, {F, E});
    bases.push_back(basis);
  }
  std::vector<ExprId> first_root;
  // roots is ascending, so this is √P/(x − r) at the smallest real root.
  if (all_roots_exact && !roots.empty()) first_root = {t.L(roots[0].exact, 1)};
  if (!first_root.empty()) {
    basis = {t.T(0), t.T(1)};
    append(basis, first_root);
    append(basis, {F, E});
    bases.push_back(basis);
  }
  // With a single root this list would repeat the previous one, hence the minimum of two.
  if (all_roots_exact && roots.size() >= 2) {
    basis = {t.T(0), t.T(1)};
    for (const ExactPoint& root : roots) basis.push_back(t.L(root.exact, 1));
    append(basis, {F, E});
    bases.push_back(basis);
  }
  // The short list, without E, is tried first to keep the unknowns few. The second adds E, the
  // root and special-point terms, and √P/(x − pole) for each characteristic.
  if (!chars.empty()) {
    basis = {t.T(0), t.T(1), F};
    append(basis, pis);
    bases.push_back(basis);
    basis = {t.T(0), t.T(1)};
    append(basis, first_root);
    append(basis, specials);
    append(basis, {F, E});
    append(basis, pis);
    for (const Characteristic& c : chars) basis.push_back(t.L(c.pole.exact, 1));
    bases.push_back(basis);
  }
  std::vector<ExprId> logs;
  // Each partner point supplies logarithmic terms and is itself a point to avoid.
  for (const ExactPoint& q : partner_points(chars, r->amplitude, x, pool)) {
    avoid.push_back(q.at);
    append(logs, log_terms_at_point(s, x, pool, q));
  }
  if (!logs.empty()) {
    basis = {t.T(0), t.T(1), F};
    append(basis, pis);
    append(basis, logs);
    bases.push_back(basis);
    // The fuller list with logarithms brings back E and the smallest-root term, but not the
    // special-point terms.
    basis = {t.T(0), t.T(1)};
    append(basis, first_root);
    append(basis, {F, E});
    append(basis, pis);
    append(basis, logs);
    bases.push_back(basis);
  }

  // This must come after the loop over partner points, which still adds to avoid. The fit points
  // and the certification plan both draw on this domain.
  const SampleDomain domain = merge_avoid_points(domain_of(*r), avoid);
  const std::vector<double> fit_points = fit_sample_points(radicand->f64, df, domain);
  const F64Evaluator numeric_target = higher_kind_target(radicand->f64, nf, df);
  const ExprId integrand = simplify(pool.mul({b, s}), pool).value;
  const SamplePlan plan = build_sample_plan(radicand->f64, domain);
  // One numeric target serves both the fit and the certification gate; the exact integrand beside
  // it serves the 128-bit check.
  const auto found = fit_and_certify_bases(bases, fit_points, numeric_target, ResidualTarget{integrand, numeric_target},
                                           x, plan, options, pool);
  if (!found) return std::nullopt;
  return EllipticAnswer{found->value, found->level, interval_of(*r, x, pool)};
}

}  // namespace quorvane
