/*
 * Integrates by taking t as the n-th root of the one radicand R, a ratio of polynomials of degree
 * at most one. x is solved for as a rational function of t, the integrand is rewritten and
 * multiplied by dx/dt, and the antiderivative in t is carried back to x and certified against f. A
 * step that yields nothing declines the strategy, while an error from the integration in t is
 * passed on.
 */
#include "integrate/algebraic/parametrize/genus_zero.hpp"

#include <vector>

#include "derivative/diff.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/genus_zero_rewrite.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/parametrize/common_radical.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// c1·G + c0, unsimplified.
ExprId affine_in_power(ExprPool& pool, ExprId g, const mpq_class& c1, const mpq_class& c0) {
  const ExprId scaled = pool.mul({pool.from_rational(c1), g});
  return pool.add({scaled, pool.from_rational(c0)});
}

// cbrt(R)^k for |k| ≥ 3 as R^q·cbrt(R)^r with k = 3q + r, |r| ≤ 2: the real
// cube root cubes to R, so ∫cbrt(x) dx reads (3/4)·x·cbrt(x).
ExprId cube_root_powers_reduced(ExprId F, ExprId root, ExprId R, ExprPool& pool) {
  SubsMap reduced;
  walk_dag(F, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d); w && w->base == root) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.fits_i64()) {
        // Division truncates toward zero, so r takes the sign of n: 7 gives q = 2, r = 1, and −4
        // gives q = −1, r = −1. Powers with |n| < 3 have q = 0 and stay as they are.
        const int64_t n = k->value.to_i64(), q = n / 3, r = n % 3;
        if (q != 0) {
          const ExprId q_node = pool.integer_i64(q);
          const ExprId whole = pool.pow(R, q_node);
          const ExprId r_node = pool.integer_i64(r);
          const ExprId rest = pool.pow(root, r_node);
          reduced.emplace(e, pool.mul({whole, rest}));
        }
      }
      // A power of the root is replaced as a whole, so its operands are not entered.
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return reduced.empty() ? F : simplify(subs(F, reduced, pool), pool).value;
}

}  // namespace

StrategyOutcome integrate_genus0_parametrize(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  ExprPool& pool = ctx.pool;
  const auto radical = common_radical(f, x, pool);
  if (!radical || radical->index > kMaxRootIndex) return Declined{};
  const int64_t n = radical->index;
  const ExprId R = radical->radicand;
  auto pair = expr_to_qpoly_pair(R, x, pool);
  if (!pair) return Declined{};
  const QPoly num = qpoly_trimmed(std::move(pair->first)), den = qpoly_trimmed(std::move(pair->second));
  const int64_t dn = qpoly_degree(num), dd = qpoly_degree(den);
  // At least one side must have degree exactly one and neither more: x and 1/x pass, x² does not.
  if (dn >= 2 || dd >= 2 || (dn != 1 && dd != 1) || den.empty()) return Declined{};
  const mpq_class b0 = qpoly_coeff(num, 0), b1 = qpoly_coeff(num, 1), d0 = qpoly_coeff(den, 0), d1 = qpoly_coeff(den, 1);
  // A constant quotient ((2x + 2)/(x + 1)) has no parametrisation by t.
  if (b1 * d0 - b0 * d1 == 0) return Declined{};

  // tⁿ = (b0 + b1·x)/(d0 + d1·x) gives x = (d0·tⁿ − b0)/(b1 − d1·tⁿ).
  const ExprId t = placeholder(pool, "$param_s$");
  const ExprId g_pow = pool.pow(t, pool.integer_i64(n));
  // Numerator and denominator both carry the opposite sign to the formula above, which leaves the
  // quotient unchanged. For R = (x + 1)/(x − 1) and n = 2 this gives x = (t² + 1)/(t² − 1); at t =
  // 2 that is 5/3, where R is indeed 4.
  const ExprId numerator = affine_in_power(pool, g_pow, -d0, b0);
  const ExprId denominator = affine_in_power(pool, g_pow, d1, -b1);
  const ExprId big_x = pool.mul({numerator, pool.pow(denominator, pool.integer_i32(-1))});

  const auto g = rewrite_radical(f, x, RadicalSubstitution{n, num, den, t, big_x}, pool);
  if (!g) return Declined{};
  const auto dx = diff(big_x, t, pool);
  if (!dx) return Declined{};
  const ExprId dx_s = simplify(dx->value, pool).value;
  const ExprId h = simplify(pool.mul({*g, dx_s}), pool).value;

  const auto big_h = integrate_parametrised(h, t, ctx);
  // An error leaves as it is, whereas an empty result means no antiderivative was found in t and
  // becomes a decline.
  if (!big_h) return big_h.error();
  if (!*big_h) return Declined{};
  const auto expanded = expand_rootsums_in_result(**big_h, pool);
  if (!expanded) return Declined{};

  // t back as R^(1/n), a square root as the call; a cube root written
  // cbrt(R) goes back as the real cube root, which the principal power is not
  // where R < 0.
  ExprId back = pool.pow(R, pool.rational_i32(1, int32_t(n)));
  if (n == 2) back = pool.func("sqrt", {R});
  const bool real_root = n == 3 && radical->from_cbrt;
  if (real_root) back = pool.func("cbrt", {R});
  ExprId in_x = simplify(subs(*expanded, SubsMap{{t, back}}, pool), pool).value;
  // The same node back is passed as the root, since powers of it are recognised by comparing their
  // base with that node.
  if (real_root) in_x = cube_root_powers_reduced(in_x, back, R, pool);
  const ExprId F = real_logarithms(in_x, f, R, x, pool);
  // The check comes after the logarithms and cube root powers are rewritten, so it covers the form
  // handed on as the answer.
  if (!certify_candidate(F, f, R, x, pool)) return Declined{};
  return substitution_answer(F, f, x, pool, "algebraic_genus0_parametrize");
}

}  // namespace quorvane
