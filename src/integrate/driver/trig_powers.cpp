#include "integrate/driver/trig_powers.hpp"

#include <gmpxx.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/verify.hpp"

namespace quorvane {

namespace {

// ∫ sin(u)^n or cos(u)^n dx, n ≥ 1: I_n = ∓ s^(n−1)·c/(n·a) + (n−1)/n · I_(n−2),
// unrolled from n down to 1 or 0.
ExprId reduction(bool is_sin, ExprId u, ExprId a, ExprId x, int64_t n, ExprPool& p) {
  const ExprId s = p.func("sin", {u}), c = p.func("cos", {u});
  const ExprId head = is_sin ? s : c, tail = is_sin ? c : s;
  std::vector<ExprId> terms;
  mpq_class coefficient = 1;
  for (int64_t k = n; k >= 1; k -= 2) {
    budget_poll();
    // d/du (s^(k−1)·c) = (k−1)·s^(k−2)·c² − s^k, the sign of the sine case.
    const mpq_class factor = coefficient / k * (is_sin ? -1 : 1);
    terms.push_back(divide(p, p.mul({p.from_rational(factor), p.pow(head, p.integer_i64(k - 1)), tail}), a));
    coefficient = coefficient * (k - 1) / k;
  }
  if (n % 2 == 0) terms.push_back(p.mul({p.from_rational(coefficient), x}));
  return p.add(std::move(terms));
}

// The reciprocal and tangent powers of the table; none for other exponents.
std::optional<ExprId> table_entry(std::string_view name, int64_t n, ExprId u, ExprId a, ExprId x, ExprPool& p) {
  const ExprId s = p.func("sin", {u}), c = p.func("cos", {u}), one = p.integer_i32(1);
  const ExprId minus_one = p.integer_i32(-1);
  if (name == "cos" && n == -2) return divide(p, p.func("tan", {u}), a);
  if (name == "sin" && n == -2) return divide(p, p.mul({minus_one, c, p.pow(s, minus_one)}), a);
  if (name == "cos" && n == -1) return divide(p, p.func("log", {p.mul({p.add({one, s}), p.pow(c, minus_one)})}), a);
  if (name == "sin" && n == -1) return divide(p, p.func("log", {p.mul({p.add({one, p.mul({minus_one, c})}), p.pow(s, minus_one)})}), a);
  if (name == "tan" && n == 2) return p.add({divide(p, p.func("tan", {u}), a), p.mul({minus_one, x})});
  return std::nullopt;
}

}  // namespace

StrategyOutcome trig_power_rule(ExprId f, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w) return Declined{};
  const auto* call = std::get_if<node::Func>(&pool.node(w->base));
  const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
  if (!call || !k || call->args.size() != 1) return Declined{};
  auto lin = linear_form(call->args[0], x, pool);
  if (!lin) return Declined{};
  const mpz_class& n = k->value.inner;
  std::optional<ExprId> F;
  if ((call->name == "sin" || call->name == "cos") && n >= 2) {
    if (n > kMaxTrigPower) {
      return IntegrationError::not_implemented("trigonometric power " + n.get_str() + " exceeds the limit " +
                                               std::to_string(kMaxTrigPower));
    }
    F = reduction(call->name == "sin", call->args[0], lin->a, x, n.get_si(), pool);
  } else if (n.fits_slong_p()) {
    F = table_entry(call->name, n.get_si(), call->args[0], lin->a, x, pool);
  }
  if (!F) return Declined{};
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("trigonometric power: the candidate failed verification");
  }
  return DerivedExpr{{RewriteStep{"trig_power_rule", f, *F, {}}}, *F};
}

}  // namespace quorvane
