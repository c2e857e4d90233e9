#include "integrate/algebraic/sqrt/square_factor.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/algebraic/sqrt/decompose.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The radicand of g when g is sqrt(P) or P^(1/2).
std::optional<ExprId> square_root_radicand(ExprId g, const ExprPool& pool) {
  const ExprData& d = pool.node(g);
  if (const auto* c = std::get_if<node::Func>(&d)) {
    if (pool.head(g) == Head::sqrt && c->args.size() == 1) return c->args[0];
    return std::nullopt;
  }
  const auto* w = std::get_if<node::Pow>(&d);
  if (!w) return std::nullopt;
  const auto* r = std::get_if<node::Rational>(&pool.node(w->exp));
  if (!r || r->value.inner != mpq_class(1, 2)) return std::nullopt;
  return w->base;
}

// P = S²·P₀ with P₀ squarefree, from Yun's squarefree decomposition
// P = lc·∏ fᵢ^i: S = ∏ fᵢ^⌊i/2⌋, P₀ = lc·∏ fᵢ^(i mod 2).
std::pair<QPoly, QPoly> square_part(const QPoly& P) {
  QPoly S = poly_one(), P0 = {P.back()};
  const QPoly dP = qpoly_derivative(P);
  const QPoly a = qpoly_gcd(P, dP);
  QPoly b = qpoly_trimmed(qpoly_quo(qpoly_monic(P), a));
  QPoly d = qpoly_trimmed(qpoly_sub(qpoly_quo(qpoly_scale(dP, 1 / P.back()), a), qpoly_derivative(b)));
  for (uint32_t i = 1; qpoly_degree(b) > 0; ++i) {
    budget_poll();
    const QPoly fi = qpoly_gcd(b, d);
    b = qpoly_trimmed(qpoly_quo(b, fi));
    const QPoly c = qpoly_trimmed(qpoly_quo(d, fi));
    d = qpoly_trimmed(qpoly_sub(c, qpoly_derivative(b)));
    if (i / 2 > 0) S = qpoly_mul(S, qpoly_pow(fi, i / 2));
    if (i % 2 == 1) P0 = qpoly_mul(P0, fi);
  }
  return {qpoly_trimmed(S), qpoly_trimmed(P0)};
}

// ∫ h dx through the driver; none when it does not answer.
std::expected<std::optional<ExprId>, IntegrationError> driver_integral(ExprId h, ExprId x, IntegrationContext& ctx) {
  IntegrationResult r = ctx.integrate(h, x);
  if (auto* d = std::get_if<DerivedExpr>(&r)) return d->value;
  IntegrationError& e = std::get<IntegrationError>(r);
  if (is_budget_failure(e)) return std::unexpected(std::move(e));
  return std::nullopt;
}

// The real roots of U where σ may change sign; none (declined) when one of
// them is irrational.
std::optional<std::vector<mpq_class>> rational_real_roots(const QPoly& U, ExprId x, ExprPool& pool) {
  if (qpoly_degree(U) < 1) return std::vector<mpq_class>{};
  if (qpoly_degree(U) == 1) return std::vector<mpq_class>{-U[0] / U[1]};
  const auto roots = real_roots(qpoly_to_expr(U, x, pool), x, pool);
  if (!roots) return std::nullopt;
  std::vector<mpq_class> out;
  for (const RootInterval& r : *roots) {
    if (r.lo != r.hi) return std::nullopt;
    out.push_back(r.lo);
  }
  return out;
}

}  // namespace

StrategyOutcome integrate_square_factor_radical(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  ExprPool& pool = ctx.pool;
  const std::vector<ExprId> generators = collect_sqrt_generators(f, pool);
  if (generators.size() != 1) return Declined{};
  const ExprId g = generators[0];
  const auto R = square_root_radicand(g, pool);
  if (!R) return Declined{};
  auto pair = expr_to_qpoly_pair(*R, x, pool);
  if (!pair) return Declined{};
  QPoly num = qpoly_trimmed(std::move(pair->first)), den = qpoly_trimmed(std::move(pair->second));
  if (qpoly_degree(num) < 0 || qpoly_degree(den) < 0) return Declined{};
  // N/D in lowest terms, so that a root of T is a pole of the radicand.
  const QPoly common = qpoly_gcd(num, den);
  num = qpoly_trimmed(qpoly_quo(num, common));
  den = qpoly_trimmed(qpoly_quo(den, common));
  if (qpoly_degree(den) == 0) {
    num = qpoly_scale(num, 1 / den[0]);
    den = poly_one();
  }
  // N = S²·N₀, D = T²·D₀: √(N/D) = σ·(S/T)·√(N₀·D₀)/D₀, the smaller radicand a polynomial.
  auto [S, N0] = square_part(num);
  auto [T, D0] = qpoly_degree(den) > 0 ? square_part(den) : std::pair{poly_one(), poly_one()};
  if (qpoly_degree(S) < 1 && qpoly_degree(T) < 1) return Declined{};
  const QPoly small = qpoly_trimmed(qpoly_mul(N0, D0));
  if (qpoly_degree(small) == 0 && small[0] < 0) return Declined{};
  // σ is constant between the real roots of S·T (those of D₀ and N₀ end the
  // real domain). At a root of T the radicand has a pole.
  const QPoly ST = qpoly_mul(S, T);
  const QPoly ST_roots = qpoly_trimmed(qpoly_quo(ST, qpoly_gcd(ST, qpoly_derivative(ST))));
  const auto roots = rational_real_roots(ST_roots, x, pool);
  if (!roots) return Declined{};

  auto split = decompose_sqrt_integrand(f, g, *R, pool);
  if (!split) return Declined{};
  const ExprId s_over_t =
      pool.mul({qpoly_to_expr(S, x, pool), pool.pow(qpoly_to_expr(qpoly_mul(T, D0), x, pool), pool.integer_i32(-1))});
  const ExprId small_root = pool.func("sqrt", {qpoly_to_expr(small, x, pool)});
  budget_poll();
  const ExprId b_in_small = simplify(pool.mul({split->second, s_over_t, small_root}), pool).value;
  const auto G = driver_integral(b_in_small, x, ctx);
  if (!G) return G.error();
  if (!*G) return Declined{};
  ExprId radical_part = **G;
  // G(a) finite: f is integrable across a, where σ changes sign, so σ·G would
  // jump by 2·G(a). One constant makes the answer continuous at every such
  // root where G takes one value; where its values differ no constant does.
  std::optional<ExprId> shift;
  for (const mpq_class& a : *roots) {
    budget_poll();
    const ExprId at_root = simplify(subs(radical_part, SubsMap{{x, pool.from_rational(a)}}, pool), pool).value;
    const auto v = try_eval_f64(at_root, F64Bindings{}, pool);
    if (!v || !std::isfinite(*v)) continue;
    if (shift && simplify_expanded(pool.add({at_root, pool.mul({pool.integer_i32(-1), *shift})}), pool).value !=
                     pool.integer_i32(0))
      return IntegrationError::not_implemented(
          "square factor of the radical: σ times an antiderivative jumps by different amounts at the roots where σ "
          "changes sign, and the integrand is finite there, so no constant makes the answer continuous");
    shift = at_root;
  }
  if (shift) radical_part = pool.add({radical_part, pool.mul({pool.integer_i32(-1), *shift})});
  const ExprId sigma = pool.mul({g, pool.pow(pool.mul({s_over_t, small_root}), pool.integer_i32(-1))});
  ExprId F = pool.mul({sigma, radical_part});
  if (!is_exact_zero(split->first, pool)) {
    const auto A = driver_integral(split->first, x, ctx);
    if (!A) return A.error();
    if (!*A) return Declined{};
    F = pool.add({**A, F});
  }
  F = simplify(F, pool).value;
  // f is a function of (A, B in the smaller root, √R) alone, which its respellings share.
  const auto key = std::tuple{F, simplify(split->first, pool).value, b_in_small, g, x};
  auto known = ctx.square_factor_checks.find(key);
  if (known == ctx.square_factor_checks.end()) {
    const ExprId real = real_logarithms(F, f, *R, x, pool);
    known = ctx.square_factor_checks
                .emplace(key, certify_candidate(real, f, *R, x, pool) ? std::optional(real) : std::nullopt)
                .first;
  }
  if (!known->second) return Declined{};
  return substitution_answer(*known->second, f, x, pool, "algebraic_square_factor_radical");
}

}  // namespace quorvane
