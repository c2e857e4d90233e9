/*
 * Integrates over K(x), where K is the number field of the integrand's radicals. The exponential
 * path rewrites the exp calls through one θ, expands, gathers the coefficient of each power of θ
 * in a map, and then settles the powers one by one: power zero as a rational function, any other
 * through a Risch differential equation over K. The second entry point takes integrands without
 * exponentials, tries Q before K, and shares the rational integration helper with the first.
 * Refusals come back as NotImplemented, while budget stops reported by the rational integrators
 * are thrown.
 */
#include "integrate/risch/exponential/number_field.hpp"

#include <map>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/rational/k_rational.hpp"
#include "integrate/rational/antiderivative.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "poly/qpoly_convert.hpp"
#include "integrate/risch/rde/k_rational.hpp"
#include "integrate/risch/radical/field.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

IntegrationError decline(std::string why) { return IntegrationError::not_implemented("Risch over a number field: " + why); }

ExprId kfrac_expr(const KPoly& n, const KPoly& d, ExprId x, const RadicalField& k, ExprPool& pool) {
  return kfrac_to_expr(n, d, x, k.constants, pool);
}

// Q(√d), Q(√a, √b) or Q(d^(1/n)), written with the generator nodes.
std::string field_name(const RadicalConstants& c, ExprPool& pool) {
  if (const auto* two = std::get_if<TwoSqrts>(&c))
    return "Q(" + message_text(pool, two->node_a) + ", " + message_text(pool, two->node_b) + ")";
  // The coordinates {0, 1} mean 0 + 1·g, the generator itself, so the message shows the radical's
  // own node.
  return "Q(" + message_text(pool, kelem_to_expr({0, 1}, c, pool)) + ")";
}

// The generator k_rational_integrate is told about: a square root's radicand.
AlgebraicGenerator generator_of(const RadicalConstants& c) {
  if (const auto* s = std::get_if<Sqrt>(&c)) return {0u, s->d};
  return {1u, 0};
}

// ∫n/d over K(x): polynomial part plus k_rational_integrate of the proper part.
std::expected<ExprId, IntegrationError> integrate_free_part(const KFrac& c, ExprId x, const RadicalField& k,
                                                            ExprPool& pool) {
  const NumberField& field = k.k.field;
  // Division gives num = q·den + r with r of lower degree than den. The quotient q is integrated
  // term by term and r/den goes to the logarithmic integrator, which is given proper fractions.
  auto dr = field.poly_divrem(c.num, c.den);
  if (!dr) return std::unexpected(decline("a division in K gave no answer"));
  std::vector<ExprId> pieces;
  const KPoly poly = field.poly_integrate(dr->first);
  if (kpoly_degree(poly) >= 0) pieces.push_back(kpoly_to_expr(poly, x, k.constants, pool));
  if (kpoly_degree(dr->second) >= 0) {
    auto monic = field.poly_monic(c.den);
    // The integrator gets a monic denominator, so the remainder is divided by the same leading
    // coefficient to keep the fraction's value: x/(2x² + 2) becomes (1/2)x/(x² + 1). When
    // poly_monic fails, inv is left empty too, so the single test below covers both before monic
    // is dereferenced.
    auto inv = monic ? field.inv(c.den.back()) : std::nullopt;
    if (!inv) return std::unexpected(decline("a leading coefficient without inverse"));
    auto r = k_rational_integrate(field, generator_of(k.constants),
                                  field.poly_scale(dr->second, *inv), *monic);
    if (!r) {
      if (const auto* b = std::get_if<BudgetError>(&r.error())) throw BudgetExhausted(*b);
      return std::unexpected(decline(std::get<errors::CodedError>(r.error()).message));
    }
    // An empty result is not an error of the integrator, but it proves nothing about the integral
    // either, so it becomes a refusal and not a non-elementary verdict.
    if (!*r) return std::unexpected(decline("the logarithmic part does not split over K"));
    if (kpoly_degree((*r)->numerator) >= 0) pieces.push_back(kfrac_expr((*r)->numerator, (*r)->denominator, x, k, pool));
    // Each pair is a coefficient cc and a root p in K and contributes cc·log(x − p).
    for (const auto& [cc, p] : (*r)->logs) {
      const ExprId arg = pool.add({x, pool.mul({pool.integer_i32(-1), kelem_to_expr(p, k.constants, pool)})});
      pieces.push_back(pool.mul({kelem_to_expr(cc, k.constants, pool), pool.func("log", {arg})}));
    }
  }
  if (pieces.empty()) return pool.integer_i32(0);
  return pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces));
}

}  // namespace

// Solves y' + k·η'·y = c_k for each non-zero power k of θ and sums the pieces y·exp(k·η). Distinct
// powers of θ cannot cancel one another, so one power without a solution settles the whole
// integrand.
RischOutcome integrate_exp_over_number_field(ExprId f, ExprId x, ExprPool& pool) {
  auto k = radical_field(f, pool);
  if (!k) return decline("no integer radicals of one field");
  std::vector<TowerCall> calls;
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool)) {
    if (g.kind != TowerKind::Exp) return decline("a logarithm");
    calls.push_back({true, g.node, g.argument});
  }
  if (calls.empty() || calls.size() > kMaxTowerCalls) return decline("no exponential, or too many");
  auto s = exp_substitution(calls, x, pool);
  if (!s) return decline(s.error());
  const RatFn deta = ratfn_derivative(s->eta);
  // From here on deta.num alone serves as η', which is why a denominator that depends on x is
  // refused.
  if (deta.den.size() != 1) return decline("the exponent's derivative is not a polynomial");
  // Substitution comes before expansion, so that products of sums open into terms that each carry
  // one power of θ, the shape split_theta_power reads.
  const ExprId expanded = simplify_expanded(subs(f, s->map, pool), pool).value;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.node(expanded))) terms = a->children;
  else terms = {expanded};
  if (terms.size() > kMaxTowerTerms) return decline("too many terms");
  std::map<int64_t, KFrac> by_power;
  for (ExprId term : terms) {
    budget_poll();
    auto split = split_theta_power(term, s->theta, pool);
    if (!split) return decline("the exponential outside a power factor, or a power out of range");
    const auto [power, coeff] = *split;
    auto c = expr_to_kx_fraction(coeff, x, k->k.images, k->k.field, pool);
    if (!c) return decline(c.error().message);
    if (!*c) return decline("a coefficient outside K(x)");
    // Coefficients of equal powers must be summed before any equation is solved, since single
    // terms may fail where their sum succeeds. For 2x²·exp(x²) + exp(x²) neither term has an
    // elementary integral, yet y' + 2x·y = 2x² + 1 has the solution y = x.
    auto [at, fresh] = by_power.try_emplace(power, **c);
    if (!fresh) at->second = kfrac_add(k->k.field, at->second, **c);
  }
  const KPoly deta_k = k->k.field.poly_from_qpoly(deta.num);
  std::vector<ExprId> pieces;
  // The powers run in ascending order, and the first one that declines or proves non-elementarity
  // decides the outcome; pieces found before it are dropped.
  for (const auto& [power, c] : by_power) {
    budget_poll();
    // Like terms may have cancelled to zero while being gathered, and such a power adds nothing.
    if (kpoly_degree(c.num) < 0) continue;
    // Without θ the equation would be y' = c, whose lack of a rational solution proves nothing
    // because logarithms may appear, so this power takes the rational route.
    if (power == 0) {
      auto F = integrate_free_part(c, x, *k, pool);
      if (!F) return std::move(F.error());
      pieces.push_back(*F);
      continue;
    }
    const KPoly fk = k->k.field.poly_scale(deta_k, k->k.field.from_int(power));
    const KRdeOutcome y = solve_rational_rde_k(k->k.field, fk, c.num, c.den);
    if (const auto* u = std::get_if<RdeUndecided>(&y)) return decline(std::string(alg_rde_error_text(u->reason)));
    if (std::holds_alternative<RdeNoSolution>(y)) {
      const std::string factor = power == 1 ? "" : std::to_string(power) + "*";
      return IntegrationError::non_elementary("y' + " + factor + "(" + message_text(pool, ratfn_to_expr(deta, x, pool)) +
                                              ")*y = " + message_text(pool, kfrac_expr(c.num, c.den, x, *k, pool)) +
                                              " has no solution in K(x), K = " + field_name(k->constants, pool) +
                                              ", so the coefficient of exp(" + message_text(pool, ratfn_to_expr(s->eta, x, pool)) +
                                              ")^" + std::to_string(power) + " has no elementary integral");
    }
    const auto& sol = std::get<KRdeSolved>(y);
    if (kpoly_degree(sol.numerator) < 0) continue;
    // The exponential is rebuilt from the power and the common η, so the answer holds exp(k·η) and
    // no trace of the substituted θ.
    const ExprId e = pool.func("exp", {pool.mul({pool.integer_i64(power), ratfn_to_expr(s->eta, x, pool)})});
    pieces.push_back(pool.mul({kfrac_expr(sol.numerator, sol.denominator, x, *k, pool), e}));
  }
  if (pieces.empty()) return RischAnswer{pool.integer_i32(0), "risch_exp"};
  return RischAnswer{pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces)), "risch_exp"};
}

std::expected<ExprId, IntegrationError> integrate_over_constant_field(ExprId f, ExprId x, ExprPool& pool) {
  // A quotient over Q is settled here for good: a refusal by the rational integrator is returned
  // and the number field route below is not tried as a second chance.
  if (auto q = expr_to_qpoly_pair(f, x, pool)) {
    if (qpoly_is_zero(q->second)) return std::unexpected(IntegrationError::not_implemented("a zero denominator in " + message_text(pool, f)));
    auto r = rational_antiderivative(q->first, q->second, RootSums::Allowed);
    if (!r) {
      if (const auto* b = std::get_if<BudgetError>(&r.error())) throw BudgetExhausted(*b);
      return std::unexpected(decline("rational integration refused: " + std::get<errors::CodedError>(r.error()).message));
    }
    if (!*r) return std::unexpected(decline("rational integration gave no result for " + message_text(pool, f)));
    return antiderivative_to_expr(**r, x, pool);
  }
  auto k = radical_field(f, pool);
  if (!k) return std::unexpected(decline(message_text(pool, f) + " is not a rational function over a number field"));
  auto c = expr_to_kx_fraction(f, x, k->k.images, k->k.field, pool);
  if (!c) return std::unexpected(decline(c.error().message));
  if (!*c) return std::unexpected(decline(message_text(pool, f) + " is not a rational function over a number field"));
  // The zero polynomial has negative degree. It must be caught before integrate_free_part, which
  // divides by the denominator and reads its last coefficient.
  if (kpoly_degree((**c).den) < 0) return std::unexpected(decline("a zero denominator in " + message_text(pool, f)));
  return integrate_free_part(**c, x, *k, pool);
}

}  // namespace quorvane
