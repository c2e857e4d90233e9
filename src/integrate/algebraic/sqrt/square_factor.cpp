#include "integrate/algebraic/sqrt/square_factor.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/algebraic/sqrt/decompose.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/seams.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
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

// Whether f is finite beside one of the real roots of p at least (a check
// that picks the forms to try, none of which it makes right or wrong).
bool finite_at_a_real_root(ExprId f, const QPoly& p, ExprId x, const ExprPool& pool) {
  if (qpoly_degree(p) < 1) return false;
  const auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(p), x));
  if (!roots) return false;
  return std::ranges::any_of(*roots, [&](const RootInterval& r) {
    budget_poll();
    return finite_beside(f, x, (r.lo.get_d() + r.hi.get_d()) / 2, pool);
  });
}

// n/d − v over x − a, v = n(a)/d(a) (d(a) ≠ 0): a rational function with no
// pole at a, as an expression.
ExprId difference_quotient(const QPoly& n, const QPoly& d, const mpq_class& a, ExprId x, ExprPool& pool) {
  const mpq_class v = qpoly_eval(n, a) / qpoly_eval(d, a);
  const QPoly top = qpoly_quo(qpoly_sub(n, qpoly_scale(d, v)), QPoly{mpq_class(-a), mpq_class(1)});
  return pool.mul({qpoly_to_expr(top, x, pool), pool.pow(qpoly_to_expr(d, x, pool), pool.integer_i32(-1))});
}

// σ·(G − G(a)) with σ = sign(x − a) on the real line, written with a value at
// a: √((x − a)²)·K, K = (G − G(a))/(x − a) with the quotient taken. For
// G = A₀ + A₁·√m, A₀ and A₁ rational and finite at a and m(a) > 0,
//   K = (A₀ − A₀(a))/(x − a) + (A₁ − A₁(a))/(x − a)·√m
//       + A₁(a)·((m − m(a))/(x − a))/(√m + √m(a)),
// whose last divisor has no real zero (√m is ≥ 0 or imaginary). None for
// another G; none where m(a) < 0, where G(a) is imaginary and the form would
// be complex where f is real.
std::optional<ExprId> sign_times_difference(ExprId G, const mpq_class& a, const QPoly& m, ExprId x, ExprPool& pool) {
  const mpq_class m_at = qpoly_eval(m, a);
  if (m_at <= 0) return std::nullopt;
  const ExprId m_expr = qpoly_to_expr(m, x, pool);
  const ExprId root = pool.func("sqrt", {m_expr});
  const auto split = decompose_sqrt_integrand(G, root, m_expr, pool);
  if (!split) return std::nullopt;
  const auto p0 = expr_to_qpoly_pair(simplify(split->first, pool).value, x, pool);
  const auto p1 = expr_to_qpoly_pair(simplify(split->second, pool).value, x, pool);
  if (!p0 || !p1) return std::nullopt;
  const auto [n0, d0] = std::pair{qpoly_trimmed(p0->first), qpoly_trimmed(p0->second)};
  const auto [n1, d1] = std::pair{qpoly_trimmed(p1->first), qpoly_trimmed(p1->second)};
  if (d0.empty() || d1.empty() || qpoly_eval(d0, a) == 0 || qpoly_eval(d1, a) == 0) return std::nullopt;
  const mpq_class a1 = qpoly_eval(n1, a) / qpoly_eval(d1, a);
  const QPoly linear{mpq_class(-a), mpq_class(1)};
  const QPoly q = qpoly_quo(qpoly_sub(m, QPoly{m_at}), linear);
  const ExprId tail = pool.mul({pool.from_rational(a1), qpoly_to_expr(q, x, pool),
                                pool.pow(pool.add({root, pool.func("sqrt", {pool.from_rational(m_at)})}),
                                         pool.integer_i32(-1))});
  const ExprId K = pool.add({difference_quotient(n0, d0, a, x, pool),
                             pool.mul({difference_quotient(n1, d1, a, x, pool), root}), tail});
  const ExprId shifted = pool.pow(qpoly_to_expr(linear, x, pool), pool.integer_i32(2));
  return pool.mul({pool.func("sqrt", {shifted}), K});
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
  const ExprId unshifted = radical_part;
  if (shift) radical_part = pool.add({radical_part, pool.mul({pool.integer_i32(-1), *shift})});
  const ExprId sigma = pool.mul({g, pool.pow(pool.mul({s_over_t, small_root}), pool.integer_i32(-1))});
  // σ·(G − c) is continuous where f is finite, but σ written so is 0/0 at
  // the real roots of S and of N₀, where √P vanishes with its divisor. On
  // the real line σ is the sign of Q = S·T·D₀ (whatever the sign of N₀·D₀),
  // so the forms tried in turn are: for a polynomial radicand (T = D₀ = 1)
  // with one real root a of odd multiplicity in S (S is monic, so no other
  // root turns its sign), σ·(G − c) with the quotient by x − a taken, a
  // value everywhere; where f is finite at a real root of N₀,
  // √(Q²)/Q·(G − c), 0/0 at the real roots of S only (elsewhere σ stays as it
  // is: a √(x²)/x at a pole of the radicand led by parts, taking this answer
  // in, to log x where it had ½·log x²); then σ·(G − c)
  // itself, the real roots of N₀ named. The first two agree with σ on the
  // line only: the gate's samples off it decide. A rational point where the
  // answer that leaves the driver has no value is named there (the real
  // roots of S are rational; a later step may take the 0/0 away).
  std::vector<std::pair<ExprId, std::vector<SideCondition>>> forms;
  const std::vector<mpq_class> turning = [&] {
    std::vector<mpq_class> out;
    for (const mpq_class& a : *roots) {
      QPoly rest = S;
      int multiplicity = 0;
      const QPoly linear{mpq_class(-a), mpq_class(1)};
      while (qpoly_degree(rest) >= 1 && qpoly_eval(rest, a) == 0) {
        rest = qpoly_quo(rest, linear);
        ++multiplicity;
      }
      if (multiplicity % 2 == 1) out.push_back(a);
    }
    return out;
  }();
  if (den == poly_one() && turning.size() == 1) {
    if (const auto written = sign_times_difference(unshifted, turning[0], small, x, pool)) {
      const ExprId signed_form = S.back() > 0 ? *written : pool.mul({pool.integer_i32(-1), *written});
      forms.push_back({signed_form, {}});
    }
  }
  // Where f is infinite at every real root of N₀ the 0/0 there is no gap.
  const bool gaps_at_N0 = finite_at_a_real_root(f, N0, x, pool);
  if (gaps_at_N0) {
    const ExprId Q = qpoly_to_expr(qpoly_mul(ST, D0), x, pool);
    const ExprId sign_of_Q = pool.mul({pool.func("sqrt", {pool.pow(Q, pool.integer_i32(2))}), pool.pow(Q, pool.integer_i32(-1))});
    forms.push_back({pool.mul({sign_of_Q, radical_part}), {}});
  }
  // The real roots of N₀ may be irrational, where the gate reads no value.
  std::vector<SideCondition> at_roots_of_N0;
  if (gaps_at_N0) at_roots_of_N0.push_back(SideCondition::non_zero(qpoly_to_expr(qpoly_monic(N0), x, pool)));
  forms.push_back({pool.mul({sigma, radical_part}), std::move(at_roots_of_N0)});
  std::optional<ExprId> A;
  if (!is_exact_zero(split->first, pool)) {
    const auto integral = driver_integral(split->first, x, ctx);
    if (!integral) return integral.error();
    if (!*integral) return Declined{};
    A = **integral;
  }
  for (auto& [radical, conditions] : forms) {
    budget_poll();
    const ExprId F = simplify(A ? pool.add({*A, radical}) : radical, pool).value;
    // f is a function of (A, B in the smaller root, √R) alone, which its respellings share.
    const auto key = std::tuple{F, simplify(split->first, pool).value, b_in_small, g, x};
    auto known = ctx.square_factor_checks.find(key);
    if (known == ctx.square_factor_checks.end()) {
      const ExprId real = real_logarithms(F, f, *R, x, pool);
      known = ctx.square_factor_checks
                  .emplace(key, certify_candidate(real, f, *R, x, pool) ? std::optional(real) : std::nullopt)
                  .first;
    }
    if (!known->second) continue;
    StrategyOutcome r = declined_unless_budget(
        gated(*known->second, f, x, pool, "algebraic_square_factor_radical", {}, std::move(conditions)));
    if (!std::holds_alternative<Declined>(r)) return r;
  }
  return Declined{};
}

}  // namespace quorvane
