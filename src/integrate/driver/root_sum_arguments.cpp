/*
 * Integrates a polynomial times an inverse function of a sum of two roots by taking that sum as
 * the new variable w. Each summand is first read into rational numbers, from which the rule tests
 * that the change of variable exists and builds x as a rational function of w. The integral in w
 * goes back to the driver through ctx, and its answer is rewritten in x. Nothing is returned as an
 * answer until the derivative has been checked in x, both by the gate and on a sample grid.
 */
#include "integrate/driver/root_sum_arguments.hpp"

#include <optional>
#include <vector>

#include "derivative/diff.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// x = R(w) holds powers from w⁻² to w², so degree 8 already gives w⁻¹⁶ to w¹⁶ before the factor R′
// comes in.
constexpr int64_t kMaxPolynomialDegree = 8;

bool takes_root_sums(Head h) {
  return h == Head::asin || h == Head::acos || h == Head::atan || h == Head::asinh || h == Head::acosh ||
         h == Head::atanh;
}

// c·√(k·x + a) with c, k, a rational, k ≠ 0.
struct ScaledRoot {
  mpq_class c, k, a;
};

std::optional<mpq_class> rational_value(ExprId e, const ExprPool& pool) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(e))) return mpq_class(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&pool.node(e))) return q->value.inner;
  return std::nullopt;
}

// −2·√(3x + 1) reads as c = −2, k = 3, a = 1, and a bare root has c = 1. The number may stand on
// either side of the product, but a product of three factors is refused.
std::optional<ScaledRoot> scaled_root(ExprId e, ExprId x, ExprPool& pool) {
  mpq_class c = 1;
  ExprId root = e;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) {
    if (m->children.size() != 2) return std::nullopt;
    const bool first_number = rational_value(m->children[0], pool).has_value();
    const std::optional<mpq_class> k = rational_value(m->children[first_number ? 0 : 1], pool);
    if (!k) return std::nullopt;
    c = *k;
    root = m->children[first_number ? 1 : 0];
  }
  const node::Func* call = unary_call(root, pool);
  if (!call || pool.head(root) != Head::sqrt) return std::nullopt;
  const std::optional<QPoly> p = expr_to_qpoly(simplify_expanded(call->args[0], pool).value, x, pool);
  if (!p) return std::nullopt;
  const QPoly line = qpoly_trimmed(*p);
  if (qpoly_degree(line) != 1 || c == 0) return std::nullopt;
  return ScaledRoot{c, line[1], line[0]};
}

}  // namespace

StrategyOutcome root_sum_argument_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // f = P·g(u) with P a polynomial in x (1 when f is the call alone).
  std::vector<ExprId> factors{f};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  std::optional<ExprId> at;
  std::vector<ExprId> rest;
  for (ExprId e : factors) {
    // Only the first matching call becomes g. A second one lands in rest and has to pass the
    // polynomial test on P.
    if (const node::Func* c = unary_call(e, pool); c && takes_root_sums(pool.head(e)) && !at) {
      at = e;
      continue;
    }
    rest.push_back(e);
  }
  if (!at) return Declined{};
  const ExprId P = rest.empty() ? pool.integer_i32(1) : pool.mul(rest);
  // P(R(w)) has four times P's degree in w and 1/w.
  const std::optional<QPoly> p = expr_to_qpoly(simplify_expanded(P, pool).value, x, pool);
  if (!p || qpoly_degree(qpoly_trimmed(*p)) > kMaxPolynomialDegree) return Declined{};
  const node::Func* g = unary_call(*at, pool);
  const ExprId u = g->args[0];
  const auto* sum = std::get_if<node::Add>(&pool.node(u));
  if (!sum || sum->children.size() != 2) return Declined{};
  const std::optional<ScaledRoot> first = scaled_root(sum->children[0], x, pool);
  const std::optional<ScaledRoot> second = first ? scaled_root(sum->children[1], x, pool) : std::nullopt;
  if (!second) return Declined{};
  // (c₁√p₁ + c₂√p₂)(c₁√p₁ − c₂√p₂) = c₁²p₁ − c₂²p₂, free of x only when the
  // slopes agree.
  const mpq_class c1 = first->c * first->c, c2 = second->c * second->c;
  // c1 and c2 hold squares, so the signs of the coefficients play no part here. For √(4x + 5) −
  // 2√x the slopes are 1·4 and 4·1, and D = 1·5 − 4·0 = 5.
  if (c1 * first->k != c2 * second->k) return Declined{};
  const mpq_class D = c1 * first->a - c2 * second->a;
  // D is divided by when 1/w is written back, so it must not be zero.
  if (D == 0) return Declined{};
  // x = (((w + D/w)/2)²/c₁² − a₁)/k₁.
  const ExprId w = pool.symbol("__root_sum_w", Domain::Real);
  const ExprId half_sum = pool.mul({pool.from_rational(mpq_class(1, 2)),
                                    pool.add({w, pool.mul({pool.from_rational(D), pool.pow(w, pool.integer_i32(-1))})})});
  const ExprId squared = pool.pow(half_sum, pool.integer_i32(2));
  // Continuing that example at x = 1: w = 3 − 2 = 1, half_sum = (1 + 5/1)/2 = 3, squared = 9, and
  // R = (9 − 5)/4 = 1 returns x.
  const ExprId R = pool.mul({pool.from_rational(1 / (c1 * first->k)),
                             pool.add({squared, pool.from_rational(-c1 * first->a)})});
  const auto dR = diff(R, w, pool);
  if (!dR) return Declined{};
  const ExprId call = pool.func(g->name, {w});
  const ExprId P_of_w = subs(P, SubsMap{{x, R}}, pool);
  const ExprId h = simplify(pool.mul({P_of_w, call, dR->value}), pool).value;
  // The new integrand goes through the whole driver again, with w as its variable. Whatever is not
  // a DerivedExpr is handed on as the outcome of this rule.
  StrategyOutcome inner = declined_unless_budget(lift(ctx.integrate(h, w)));
  auto* H = std::get_if<DerivedExpr>(&inner);
  if (!H) return inner;
  // Conditions stated in w would need writing back in x: not taken.
  for (const RewriteStep& step : H->steps)
    if (!step.side_conditions.empty()) return Declined{};
  // w⁻ᵏ written back as (c₁√p₁ − c₂√p₂)ᵏ/Dᵏ, without a quotient by u.
  const ExprId conjugate = pool.add({sum->children[0], pool.mul({pool.integer_i32(-1), sum->children[1]})});
  // 1/u = (c₁√p₁ − c₂√p₂)/D; in the example at x = 1 this is (3 + 2)/5 = 1.
  const ExprId reciprocal = pool.mul({pool.from_rational(1 / D), conjugate});
  SubsMap back{{w, u}};
  walk_dag(H->value, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* p = std::get_if<node::Pow>(&d); p && p->base == w) {
      // w⁻³ gets the entry reciprocal³. A positive power needs none of its own, since the entry w
      // → u covers its base.
      if (const auto* k = std::get_if<node::Integer>(&pool.node(p->exp)); k && k->value.inner < 0 && k->value.fits_i64())
        back.emplace(id, pool.pow(reciprocal, pool.integer_i64(-k->value.to_i64())));
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  const ExprId F = simplify(subs(H->value, back, pool), pool).value;
  // Only Rejected stops the answer here; other verdicts go on to the grid test.
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // Where u is complex (x < 0 for √x − √(x + 1)) F′ = f is read too.
  if (!derivative_agrees_where_not_real(F, f, x, substitution_sample_grid(), pool, true)) return Declined{};
  // The steps of the inner integral are stated in w, so the result carries a fresh list with the
  // one step from f to F.
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"int_root_sum_argument", f, F, {}});
  return DerivedExpr{std::move(steps), F};
}

}  // namespace quorvane
