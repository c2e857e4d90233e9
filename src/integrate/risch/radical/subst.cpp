/*
 * Rewrites an integrand over θ = exp(c·x) with one radical in a new variable u, lets the driver
 * integrate it and writes the radical back. The line A·θ + B is recovered from three samples of
 * the radicand, and a single substitution map then carries θ and the radical nodes over to u. What
 * remains must be free of x, of θ and of any generator over u, else the strategy declines. The
 * result is compared numerically with f before it is returned.
 */
#include "integrate/risch/radical/subst.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "integrate/risch/tower/radical.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kPlaceholder = "__u_radsubst";

std::optional<mpq_class> rational_value(ExprId e, const ExprPool& pool) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(e))) return mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&pool.node(e))) return r->value.inner;
  return std::nullopt;
}

// The value of r at θ = k, when it is a rational number.
std::optional<mpq_class> radicand_at(ExprId r, ExprId theta, int k, ExprId x, ExprPool& pool) {
  // With θ set to a number, the radicand has to collapse to a rational; x·θ + 1 keeps an x at k =
  // 1 and is refused.
  const ExprId e = simplify(subs(r, SubsMap{{theta, pool.integer_i32(k)}}, pool), pool).value;
  if (!is_free_of(e, x, pool)) return std::nullopt;
  return rational_value(e, pool);
}

// The slope c of g = c·x.
std::optional<mpq_class> slope(ExprId g, ExprId x, const ExprPool& pool) {
  auto p = expr_to_qpoly(g, x, pool);
  if (!p) return std::nullopt;
  // Two coefficients with a zero constant term are required: 3·x gives 3, while 3·x + 1, x² and a
  // constant give none.
  const QPoly t = qpoly_trimmed(std::move(*p));
  if (t.size() != 2 || t[0] != 0) return std::nullopt;
  return t[1];
}

// Maps every radical node of r in e to its power of u: r^(p/n) ↦ u^p,
// sqrt(r) (n = 2) and cbrt(r) (n = 3) ↦ u.
void map_radicals(ExprId e, ExprId r, int64_t n, ExprId u, ExprPool& pool, SubsMap& map,
                  absl::flat_hash_set<ExprId>& seen) {
  // A node reached along several paths is handled once.
  if (!seen.insert(e).second) return;
  budget_poll();
  const ExprData& d = pool.node(e);
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
    // The denominator must equal n: with n = 3, r^(−2/3) becomes u^(−2). A matched node is
    // replaced whole, so its base is not searched.
    if (w->base == r && q && q->value.inner.get_den() == n && q->value.inner.get_num().fits_sint_p()) {
      map.emplace(e, pool.pow(u, pool.integer_i32(int32_t(q->value.inner.get_num().get_si()))));
      return;
    }
    map_radicals(w->base, r, n, u, pool, map, seen);
    map_radicals(w->exp, r, n, u, pool, map, seen);
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    // A function is matched only as a whole; its argument is not searched for further radicals.
    const Head h = pool.head(e);
    if (f->args.size() == 1 && f->args[0] == r && ((h == Head::sqrt && n == 2) || (h == Head::cbrt && n == 3)))
      map.emplace(e, u);
  } else if (const auto* s = std::get_if<node::Add>(&d)) {
    for (ExprId c : s->children) map_radicals(c, r, n, u, pool, map, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) map_radicals(c, r, n, u, pool, map, seen);
  }
}

// h as one reduced fraction in u when it is a rational function of u.
ExprId reduced_in(ExprId h, ExprId u, ExprPool& pool) {
  // Divides out the common factor so that the driver gets lowest terms; an h that is not rational
  // in u passes unchanged.
  auto pq = expr_to_qpoly_pair(h, u, pool);
  if (!pq || qpoly_trimmed(pq->second).empty()) return h;
  const QPoly g = qpoly_gcd(pq->first, pq->second);
  if (qpoly_trimmed(g).empty()) return h;
  return qfrac_to_expr(qpoly_quo(pq->first, g), qpoly_quo(pq->second, g), u, pool);
}

}  // namespace

StrategyOutcome risch_radical_over_exp_subst(ExprId f, ExprId x, IntegrationContext& ctx) {
  // The inner call below runs one level deeper, so this bound ends chains of nested substitutions.
  if (ctx.by_parts_open || ctx.substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  ExprPool& pool = ctx.pool;
  const auto radical = find_tower_radical(f, x, pool);
  // The index becomes the degree of u^n and u^(n − 1) in the new integrand, hence the cap.
  if (!radical || radical->n > 64) return Declined{};
  const ExprId r = radical->radicand;
  const int64_t n = radical->n;
  if (mixes_cube_root_forms(f, r, pool)) return Declined{};
  // Taken from the whole of f, not just the radicand: a logarithm or a second exponential anywhere
  // in f means a decline.
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerKind::Exp) return Declined{};
  const ExprId theta = gens[0].node;
  const auto c = slope(gens[0].argument, x, pool);
  if (!c) return Declined{};
  std::optional<mpq_class> v[3];
  for (int k = 0; k < 3; ++k)
    if (!(v[k] = radicand_at(r, theta, k, x, pool))) return Declined{};
  // A line has equal steps. For 3·θ + 2 the samples are 2, 5, 8, so A = 3 and B = 2; for θ² + 1
  // they are 1, 2, 5, and 5 ≠ 2·2 − 1. The numerical check at the end still has the last word.
  if (*v[2] != 2 * *v[1] - *v[0]) return Declined{};
  const mpq_class A = *v[1] - *v[0], B = *v[0];
  // A is divided by below, and a constant radicand would give no change of variable.
  if (A == 0) return Declined{};

  const ExprId u = pool.symbol(kPlaceholder, Domain::Real);
  const ExprId un = pool.pow(u, pool.integer_i64(n));
  const ExprId B_e = pool.from_rational(B);
  const ExprId neg_B = pool.mul({pool.integer_i32(-1), B_e});
  const ExprId un_minus_B = pool.add({un, neg_B});
  const ExprId A_inv = pool.from_rational(mpq_class(1 / A));
  const ExprId theta_u = simplify(pool.mul({un_minus_B, A_inv}), pool).value;
  // θ and the radical nodes go into one map: replacing θ first would rewrite r inside those nodes,
  // and they would no longer match.
  SubsMap map{{theta, theta_u}};
  absl::flat_hash_set<ExprId> seen;
  map_radicals(f, r, n, u, pool, map, seen);
  const ExprId U = subs(f, map, pool);
  if (!is_free_of(U, theta, pool)) return Declined{};
  const ExprId c_e = pool.from_rational(*c);
  const ExprId n_e = pool.integer_i64(n);
  const ExprId u_n1 = pool.pow(u, pool.integer_i64(n - 1));
  const ExprId denominator = pool.pow(pool.mul({c_e, un_minus_B}), pool.integer_i32(-1));
  // This is dx/du. For sqrt(exp(2·x) + 1), A = B = 1, c = 2 and n = 2, so J = 2·u/(2·(u² − 1)) and
  // u·J reduces to u²/(u² − 1).
  const ExprId J = pool.mul({n_e, u_n1, denominator});
  const ExprId h = simplify(pool.mul({U, J}), pool).value;
  // An x outside θ, as in x·sqrt(θ + 1), survives the map and cannot be written in u here.
  if (!is_free_of(h, x, pool) || !collect_tower_generators(h, u, pool).empty()) return Declined{};

  IntegrationResult inner = [&] {
    ContextSetting substituted(ctx.nesting_mode, IntegrationContext::Nesting::Substituted);
    ContextSetting deeper(ctx.substitution_depth, ctx.substitution_depth + 1);
    return ctx.integrate(reduced_in(h, u, pool), u);
  }();
  if (!std::holds_alternative<DerivedExpr>(inner)) return Declined{};
  // cbrt(r) is the real root; where r < 0 the power r^(1/3) is another one.
  const ExprId cube_call = pool.func("cbrt", {r});
  const bool real_root = n == 3 && !is_free_of(f, cube_call, pool);
  const ExprId root = real_root ? cube_call : pool.pow(r, intern_rational_i64(pool, 1, n));
  const ExprId F = simplify(subs(std::get<DerivedExpr>(inner).value, SubsMap{{u, root}}, pool), pool).value;
  if (!numeric_derivative_check(F, f, x, pool)) return Declined{};
  return DerivedExpr{{RewriteStep{"risch_radical_over_exp_subst", f, F, {}}}, F};
}

}  // namespace quorvane
