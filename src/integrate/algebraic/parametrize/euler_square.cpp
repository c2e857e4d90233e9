/*
 * Rationalises √R when the leading or the constant coefficient of the radicand is a rational
 * square, so the substitution needs no irrational constant. A square leading coefficient takes
 * precedence and its outcome is final: if run_euler declines there, the constant coefficient is
 * not tried.
 */
#include "integrate/algebraic/parametrize/euler.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/rational/k_rational.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

StrategyOutcome integrate_genus0_euler(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  const auto q = quadratic_radicand(f, x, ctx.pool);
  if (!q) return Declined{};
  ExprPool& pool = ctx.pool;
  const auto num = [&](const mpq_class& v) { return pool.from_rational(v); };
  const ExprId t = placeholder(pool, "$euler_t$");
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId sqrt_r = pool.func("sqrt", {q->radicand});
  if (const auto s = rational_sqrt_exact_risch(q->a)) {
    // √R = t − s·x: x = (t² − c)/(2s·t + b).
    const ExprId lead = pool.mul({num(2 * *s), t});
    const ExprId denominator = pool.add({lead, num(q->b)});
    // With R = x² + 3 and x = 1, √R = 2 and t = 2 + 1 = 3; back again, x = (9 − 3)/6 = 1 and root
    // = 3 − 1 = 2.
    const ExprId big_x = pool.mul({pool.add({t2, num(-q->c)}), pool.pow(denominator, minus_one)});
    const ExprId root = simplify(pool.add({t, pool.mul({num(-*s), big_x})}), pool).value;
    const ExprId back = pool.add({sqrt_r, pool.mul({num(*s), x})});
    return run_euler(f, x, *q, EulerSubstitution{t, big_x, root, back, std::nullopt}, "algebraic_genus0_euler", ctx);
  }
  if (const auto r = rational_sqrt_exact_risch(q->c)) {
    // √R = x·t + r: x = (2r·t − b)/(a − t²).
    const ExprId lead = pool.mul({num(2 * *r), t});
    const ExprId numerator = pool.add({lead, num(-q->b)});
    const ExprId denominator = pool.add({num(q->a), pool.mul({minus_one, t2})});
    // With R = 3x² + 1 and x = 1, √R = 2 and t = (2 − 1)/1 = 1; back again, x = 2/(3 − 1) = 1.
    const ExprId big_x = pool.mul({numerator, pool.pow(denominator, minus_one)});
    const ExprId root = simplify(pool.add({pool.mul({big_x, t}), num(*r)}), pool).value;
    // t = (√R − r)/x, written (a·x + b)/(√R + r) so that it has no 0/0 at x = 0.
    const ExprId rise = pool.add({pool.mul({num(q->a), x}), num(q->b)});
    // The two forms agree because (√R − r)·(√R + r) = R − c = x·(a·x + b).
    const ExprId back = pool.mul({rise, pool.pow(pool.add({sqrt_r, num(*r)}), minus_one)});
    return run_euler(f, x, *q, EulerSubstitution{t, big_x, root, back, std::nullopt}, "algebraic_genus0_euler", ctx);
  }
  return Declined{};
}

}  // namespace quorvane
