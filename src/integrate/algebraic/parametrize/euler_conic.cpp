#include <optional>
#include <utility>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/euler.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/rational/k_rational.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Denominators and numerators of the x-coordinates the point search tries.
constexpr int kLargestDenominator = 12;
constexpr int kLargestNumerator = 144;

// A rational point (x0, y0 ≥ 0) of y² = a·x² + b·x + c: a root of R when the
// discriminant is a square, else the first x0 = l/h (h = 1…12, l = −144…144)
// where R is a positive rational square.
std::optional<std::pair<mpq_class, mpq_class>> conic_rational_point(const mpq_class& a, const mpq_class& b,
                                                                    const mpq_class& c, const mpq_class& disc) {
  if (const auto r = rational_sqrt_exact_risch(disc); r && a != 0) return std::pair{mpq_class((-b + *r) / (2 * a)), mpq_class(0)};
  for (int h = 1; h <= kLargestDenominator; ++h) {
    budget_poll();
    for (int l = -kLargestNumerator; l <= kLargestNumerator; ++l) {
      mpq_class x0(l, h);
      x0.canonicalize();
      const mpq_class v = a * x0 * x0 + b * x0 + c;
      if (v <= 0) continue;
      if (const auto s = rational_sqrt_exact_risch(v)) return std::pair{x0, *s};
    }
  }
  return std::nullopt;
}

}  // namespace

StrategyOutcome integrate_genus0_euler_conic_point(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  const auto q = quadratic_radicand(f, x, ctx.pool);
  if (!q) return Declined{};
  const mpq_class disc = q->b * q->b - (4 * q->a) * q->c;
  if (disc == 0) return Declined{};
  const auto point = conic_rational_point(q->a, q->b, q->c, disc);
  if (!point) return Declined{};
  const auto& [x0, y0] = *point;
  ExprPool& pool = ctx.pool;
  const auto num = [&](const mpq_class& v) { return pool.from_rational(v); };
  // a·x² + b·x + c = (y0 + t·(x − x0))² gives
  // x = (x0·t² − 2·y0·t + a·x0 + b)/(t² − a).
  const ExprId t = placeholder(pool, "$euler_t$");
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId lead = pool.mul({num(x0), t2});
  const ExprId middle = pool.mul({num(-2 * y0), t});
  const ExprId numerator = pool.add({lead, num(q->a * x0 + q->b), middle});
  const ExprId denominator = pool.add({t2, num(-q->a)});
  const ExprId big_x = simplify(pool.mul({numerator, pool.pow(denominator, minus_one)}), pool).value;
  const ExprId shifted = pool.add({big_x, num(-x0)});
  const ExprId root = simplify(pool.add({num(y0), pool.mul({t, shifted})}), pool).value;
  // t = (√R − y0)/(x − x0), written (a·(x + x0) + b)/(√R + y0) so that it has
  // no 0/0 at x = x0.
  const ExprId rise = pool.add({pool.mul({num(q->a), x}), num(q->a * x0 + q->b)});
  const ExprId back = pool.mul({rise, pool.pow(pool.add({pool.func("sqrt", {q->radicand}), num(y0)}), minus_one)});
  return run_euler(f, x, *q, EulerSubstitution{t, big_x, root, back, std::nullopt},
                   "algebraic_genus0_euler_conic_point", ctx);
}

}  // namespace quorvane
