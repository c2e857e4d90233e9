#include "integrate/driver/absolute_polynomial_roots.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "flint/poly.hpp"
#include "integrate/algebraic/sqrt/square_factor.hpp"
#include "integrate/expr/root_signs.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr long kMaxPower = 64;

// A factor √g^n of the integrand: √g, (√g)^n or g^(n/2) with n odd.
struct RootFactor {
  ExprId node;
  ExprId radicand;
  long power;
};

std::optional<RootFactor> root_factor(ExprId e, const ExprPool& pool) {
  if (const node::Func* c = unary_call(e, pool); c && pool.head(e) == Head::sqrt) return RootFactor{e, c->args[0], 1};
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  if (const node::Func* c = unary_call(w->base, pool); c && pool.head(w->base) == Head::sqrt) {
    const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
    if (!k || !k->value.fits_i64() || std::labs(k->value.to_i64()) > kMaxPower || k->value.to_i64() % 2 == 0)
      return std::nullopt;
    return RootFactor{e, c->args[0], long(k->value.to_i64())};
  }
  const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
  if (!q || q->value.inner.get_den() != 2 || !q->value.inner.get_num().fits_slong_p()) return std::nullopt;
  const long n = q->value.inner.get_num().get_si();
  if (std::labs(n) > kMaxPower) return std::nullopt;
  return RootFactor{e, w->base, n};
}

// The radicand as a polynomial with rational coefficients, and its square
// parts when it has a square factor.
struct Radicand {
  QPoly g;
  SquareParts parts;
};

std::optional<Radicand> square_radicand(ExprId radicand, ExprId x, ExprPool& pool) {
  if (is_free_of(radicand, x, pool)) return std::nullopt;
  std::optional<QPoly> g = expr_to_qpoly(simplify_expanded(radicand, pool).value, x, pool);
  if (!g || qpoly_degree(*g) < 2) return std::nullopt;
  std::optional<SquareParts> parts = square_parts(*g, x);
  if (!parts || (qpoly_degree(parts->definite) < 1 && qpoly_degree(parts->changing) < 1)) return std::nullopt;
  return Radicand{std::move(*g), std::move(*parts)};
}

// The product's root factor with a square part, and the other factors.
struct Split {
  RootFactor root;
  Radicand radicand;
  std::vector<ExprId> others;
};

std::optional<Split> split_product(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> factors{f};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors.assign(m->children.begin(), m->children.end());
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const std::optional<RootFactor> r = root_factor(factors[i], pool);
    if (!r) continue;
    std::optional<Radicand> g = square_radicand(r->radicand, x, pool);
    if (!g) continue;
    RootFactor root = *r;
    std::vector<ExprId> others;
    const ExprId sqrt_g = pool.func("sqrt", {r->radicand});
    for (std::size_t j = 0; j < factors.size(); ++j) {
      if (j == i) continue;
      // Integer powers of the radicand beside its root (g·√g) join the root's power.
      const auto* w = std::get_if<node::Pow>(&pool.node(factors[j]));
      const auto* k = w && w->base == r->radicand ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
      if (factors[j] == r->radicand || (k && k->value.fits_i64() && std::labs(k->value.to_i64()) <= kMaxPower)) {
        root.power += 2 * (k ? long(k->value.to_i64()) : 1);
        continue;
      }
      // Otherwise the root once only: A·√g^n with A free of √g.
      if (by_parts::occurs_in(factors[j], sqrt_g, pool) || by_parts::occurs_in(factors[j], r->radicand, pool))
        return std::nullopt;
      others.push_back(factors[j]);
    }
    return Split{root, std::move(*g), std::move(others)};
  }
  return std::nullopt;
}

bool holds_turning_root(ExprId term, ExprId x, ExprPool& pool) {
  const std::optional<Split> s = split_product(term, x, pool);
  return s && qpoly_degree(s->radicand.parts.changing) >= 1;
}

// The value c with H ≡ c at every root of m (irreducible), H = n/d; none
// when H takes no rational value there or has a pole.
std::optional<mpq_class> constant_value_mod(const QPoly& n, const QPoly& d, const QPoly& m) {
  const QPoly r = qpoly_rem(n, m), s = qpoly_rem(d, m);
  const QPolyXgcd e = qpoly_xgcd(s, m);
  if (qpoly_degree(e.g) != 0) return std::nullopt;  // d vanishes at a root of m
  const QPoly v = qpoly_trimmed(qpoly_rem(qpoly_mul(r, e.s), m));
  if (v.empty()) return mpq_class(0);
  if (qpoly_degree(v) != 0) return std::nullopt;
  return v[0] / e.g[0];
}

// The common value of H = n/d at the real roots of s (squarefree), when it
// has one; none otherwise.
std::optional<mpq_class> common_value_at_roots(const QPoly& n, const QPoly& d, const QPoly& s, ExprId x) {
  std::optional<FmpzPolyFactors> factors = factor(qpoly_to_fmpz_poly(s), &budget_poll);
  if (!factors) return std::nullopt;
  std::optional<mpq_class> common;
  for (const auto& [factor, multiplicity] : factors->factors) {
    auto roots = isolate_real_roots(UniPoly(factor.clone(), x));
    if (!roots) return std::nullopt;
    if (roots->empty()) continue;  // no sign change of s there
    const std::optional<mpq_class> c = constant_value_mod(n, d, factor.coeffs_as_rationals(0, factor.length()));
    if (!c || (common && *common != *c)) return std::nullopt;
    common = c;
  }
  return common.value_or(mpq_class(0));
}

// n/d in lowest terms.
std::pair<QPoly, QPoly> reduced(const QPoly& n, const QPoly& d) {
  const QPoly g = qpoly_gcd(n, d);
  if (qpoly_degree(g) < 1) return {n, d};
  return {qpoly_quo(n, g), qpoly_quo(d, g)};
}

// ∫ of each term; declined when one has no answer (the sum may have one
// that its terms have not: √(x³ + x²)·eˣ + (3x² + 2x)·eˣ/(2√(x³ + x²))).
StrategyOutcome termwise(ExprId f, ExprId x, IntegrationContext& ctx) {
  std::vector<ExprId> parts;
  std::vector<RewriteStep> steps;
  for (ExprId t : std::vector<ExprId>(std::get<node::Add>(ctx.pool.node(f)).children)) {
    IntegrationResult r = ctx.integrate(t, x);
    if (auto* e = std::get_if<IntegrationError>(&r)) return declined_unless_budget(std::move(*e));
    DerivedExpr& d = std::get<DerivedExpr>(r);
    extend_steps(steps, std::move(d.steps));
    parts.push_back(d.value);
  }
  const ExprId F = simplify(ctx.pool.add(std::move(parts)), ctx.pool).value;
  push_step(steps, RewriteStep{"int_sum_with_absolute_root", f, F, {}});
  return DerivedExpr{std::move(steps), F};
}

}  // namespace

StrategyOutcome absolute_polynomial_root_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // A sum with such a term is tried term by term first, so that no stage
  // takes the term's root for s·√h inside the whole.
  if (const auto* sum = std::get_if<node::Add>(&pool.node(f))) {
    for (ExprId t : sum->children)
      if (holds_turning_root(t, x, pool)) return termwise(f, x, ctx);
    return Declined{};
  }
  std::optional<Split> split = split_product(f, x, pool);
  // With n < 0 the integrand is infinite where s turns: sign(s)·H jumps only there.
  if (!split || qpoly_degree(split->radicand.parts.changing) < 1 || split->root.power < 0) return Declined{};
  const SquareParts& parts = split->radicand.parts;
  const QPoly& s = parts.changing;
  // Otherwise the square-factor integrator's σ·(H − H(a)), continuous where
  // H takes one value at the roots a.
  const auto square_factor = [&]() -> StrategyOutcome {
    StrategyOutcome r = integrate_square_factor_radical(f, x, ctx);
    return std::holds_alternative<DerivedExpr>(r) ? std::move(r) : declined_unless_budget(std::move(r));
  };
  if (qpoly_degree(parts.rest) != 0) return square_factor();
  // f = A·√g^n = B·|s| with B = A·g^((n − 1)/2)·definite·√rest; H = ∫B·s.
  const ExprId rest_root = pool.func("sqrt", {qpoly_to_expr(parts.rest, x, pool)});
  const ExprId A = by_parts::product_of_factors(split->others, pool);
  const ExprId g_power = pool.pow(qpoly_to_expr(split->radicand.g, x, pool), pool.integer_i64((split->root.power - 1) / 2));
  const ExprId B = pool.mul({A, g_power, qpoly_to_expr(parts.definite, x, pool), rest_root});
  IntegrationResult inner = ctx.integrate(simplify(pool.mul({B, qpoly_to_expr(s, x, pool)}), pool).value, x);
  if (auto* e = std::get_if<IntegrationError>(&inner)) return declined_unless_budget(std::move(*e));
  DerivedExpr& H = std::get<DerivedExpr>(inner);
  // H over √rest, a rational constant squared away: H/√rest is rational, or
  // the quotient by s below cannot be taken.
  const auto pair = expr_to_qpoly_pair(simplify(pool.mul({H.value, pool.pow(rest_root, pool.integer_i32(-1))}), pool).value, x, pool);
  if (!pair || qpoly_trimmed(pair->second).empty()) return square_factor();
  const auto [n, d] = reduced(qpoly_trimmed(pair->first), qpoly_trimmed(pair->second));
  const std::optional<mpq_class> c = common_value_at_roots(n, d, s, x);
  if (!c) return Declined{};
  // F = √rest·|s|·(H/√rest − c)/s, written with the root of s²: its quotient
  // has no pole at the real roots of s, where H/√rest − c vanishes.
  const auto [qn, qd] = reduced(qpoly_sub(n, qpoly_scale(d, *c)), qpoly_mul(d, s));
  if (const QPoly shared = qpoly_gcd(qd, s); qpoly_degree(shared) >= 1) {
    const auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(shared), x));
    if (!roots || !roots->empty()) return Declined{};
  }
  const bool whole_root = qpoly_degree(parts.definite) < 1 && parts.rest == poly_one();
  const ExprId abs_s = whole_root
                           ? split->root.radicand
                           : simplify_expanded(pool.pow(qpoly_to_expr(s, x, pool), pool.integer_i32(2)), pool).value;
  const ExprId quotient = pool.mul({qpoly_to_expr(qn, x, pool), pool.pow(qpoly_to_expr(qd, x, pool), pool.integer_i32(-1))});
  const ExprId F = simplify(pool.mul({whole_root ? pool.integer_i32(1) : rest_root, pool.func("sqrt", {abs_s}), quotient}),
                            pool).value;
  return declined_unless_budget(gated(F, f, x, pool, "int_absolute_polynomial_root", std::move(H.steps)));
}

}  // namespace quorvane
