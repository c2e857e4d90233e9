/*
 * Rationalises √R for a quadratic with positive leading coefficient by completing the square, then
 * writes x, √R and the way back as expressions in one new variable. run_euler receives these and
 * carries out the rewriting, the integration and the return to x.
 */
#include "integrate/algebraic/parametrize/euler.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

StrategyOutcome integrate_genus0_euler_general(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  const auto q = quadratic_radicand(f, x, ctx.pool);
  if (!q || q->a <= 0) return Declined{};
  ExprPool& pool = ctx.pool;
  const auto num = [&](const mpq_class& v) { return pool.from_rational(v); };
  // R = a·((x + h)² + k); with u = x + h, √(u² + k) = t − u gives
  // u = (t² − k)/(2t) and t − u = (t² + k)/(2t).
  const mpq_class h = q->b / (2 * q->a);
  // For R = 2x² + 4x + 10, h = 4/4 = 1 and k = 10/2 − 16/16 = 4, so R = 2·((x + 1)² + 4).
  const mpq_class k = q->c / q->a - (q->b * q->b) / ((4 * q->a) * q->a);
  const ExprId t = placeholder(pool, "$euler_t$");
  const ExprId amp = placeholder(pool, "$euler_sqrt_a$");
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId over_2t = pool.pow(pool.mul({pool.integer_i32(2), t}), minus_one);
  const ExprId u = pool.mul({pool.add({t2, num(-k)}), over_2t});
  const ExprId big_x = simplify(pool.add({u, num(-h)}), pool).value;
  // This is √(u² + k) without the factor √a; the cofactor amp passed below supplies it.
  const ExprId root = pool.mul({pool.add({t2, num(k)}), over_2t});
  const ExprId over_amp = pool.mul({pool.func("sqrt", {q->radicand}), pool.pow(amp, minus_one)});
  const ExprId back = pool.add({x, num(h), over_amp});
  const ExprId sqrt_a = pool.func("sqrt", {num(q->a)});
  return run_euler(f, x, *q, EulerSubstitution{t, big_x, root, back, std::pair{amp, sqrt_a}},
                   "algebraic_genus0_euler_general", ctx);
}

}  // namespace quorvane
