/*
 * Integrates a numeric power, or a square root, of a numeric power of a linear expression by one
 * closed formula. The integrand is peeled from the outside in: outer exponent r, inner exponent m,
 * linear base; a layer of another shape declines. The integrand itself is reused as a factor of
 * the answer.
 */
#include "integrate/driver/nested_powers.hpp"

#include <optional>

#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

std::optional<mpq_class> number_of(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* n = std::get_if<node::Integer>(&d)) return mpq_class(n->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&d)) return q->value.inner;
  return std::nullopt;
}

}  // namespace

StrategyOutcome nested_power_rule(ExprId f, ExprId x, ExprPool& pool) {
  ExprId inner;
  mpq_class r;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(f))) {
    auto k = number_of(w->exp, pool);
    if (!k) return Declined{};
    inner = w->base;
    r = *k;
  } else if (const node::Func* c = unary_call(f, pool); c && pool.head(f) == Head::sqrt) {
    inner = c->args[0];
    r = mpq_class(1, 2);
  } else {
    return Declined{};
  }
  // 1·x^(−1) as Python writes 1/x.
  if (!std::holds_alternative<node::Pow>(pool.node(inner))) inner = simplify(inner, pool).value;
  const auto* w = std::get_if<node::Pow>(&pool.node(inner));
  if (!w) return Declined{};
  auto m = number_of(w->exp, pool);
  if (!m) return Declined{};
  // The exponent after integration: √(x³) gives 3·½ + 1 = 5/2 and so (2/5)·x·√(x³). For √(x^(−2))
  // it is 0, and 1/n below would not exist.
  const mpq_class n = *m * r + 1;
  if (n == 0) return Declined{};
  auto lin = linear_form(w->base, x, pool);
  if (!lin) return Declined{};
  const ExprId F = pool.mul({w->base, f, pool.from_rational(mpq_class(1 / n)), pool.pow(lin->a, pool.integer_i32(-1))});
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // F divides by the slope, so the step carries the conditions on it.
  return DerivedExpr{{RewriteStep{"int_nested_power", f, F, coefficient_conditions(lin->a, pool)}}, F};
}

}  // namespace quorvane
