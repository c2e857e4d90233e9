/*
 * Integrates one function call of a linear argument raised to an integer power, for the heads and
 * exponents that have a branch. The integrand is first read as a call with a single exact
 * exponent, and the argument must then be linear in x with coefficient a. Head and exponent
 * together select a closed form or one of two loops that unroll a reduction formula into a sum.
 * The candidate is checked against the original integrand before it is returned with the
 * conditions on a. Shapes without a branch are declined, while a positive sine or cosine power
 * over the limit, or a rejected candidate, ends in an error.
 */
#include "integrate/driver/trig_powers.hpp"

#include <gmpxx.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/verify.hpp"

namespace quorvane {

namespace {

// ∫ sin(u)^n or cos(u)^n dx, n ≥ 1: I_n = ∓ s^(n−1)·c/(n·a) + (n−1)/n · I_(n−2),
// unrolled from n down to 1 or 0.
ExprId reduction(bool is_sin, ExprId u, ExprId a, ExprId x, int64_t n, ExprPool& p) {
  const ExprId s = p.func("sin", {u}), c = p.func("cos", {u});
  const ExprId head = is_sin ? s : c, tail = is_sin ? c : s;
  std::vector<ExprId> terms;
  // The weight of the current I_k, a running product of (k−1)/k. For sin(u)^4 the loop adds
  // −1/4·s³·c/a and −3/8·s·c/a and leaves 3/8 for the closing term.
  mpq_class coefficient = 1;
  for (int64_t k = n; k >= 1; k -= 2) {
    budget_poll();
    // d/du (s^(k−1)·c) = (k−1)·s^(k−2)·c² − s^k, the sign of the sine case.
    const mpq_class factor = coefficient / k * (is_sin ? -1 : 1);
    terms.push_back(divide(p, p.mul({p.from_rational(factor), p.pow(head, p.integer_i64(k - 1)), tail}), a));
    coefficient = coefficient * (k - 1) / k;
  }
  // Even n ends at I_0 = ∫ dx, which is x itself, so this term alone is not divided by a. For odd
  // n the k = 1 step ends the sum, its factor k − 1 = 0 cancelling whatever would follow.
  if (n % 2 == 0) terms.push_back(p.mul({p.from_rational(coefficient), x}));
  return p.add(std::move(terms));
}

// ∫ sin(u)^−k du (csc) or ∫ cos(u)^−k du (sec), 1 ≤ k ≤ kMaxReciprocalTrigPower:
// I_k = ∓ c/(k−1) · h^(1−k)·t + (k−2)/(k−1) · I_(k−2) with h the power's base and t
// the other function, unrolled down to the closed forms of k = 1 and k = 2.
ExprId reciprocal_power(bool is_sin, ExprId u, int64_t k, ExprPool& p) {
  const ExprId s = p.func("sin", {u}), c = p.func("cos", {u}), one = p.integer_i32(1);
  const ExprId minus_one = p.integer_i32(-1);
  const ExprId head = is_sin ? s : c, tail = is_sin ? c : s;
  std::vector<ExprId> terms;
  mpq_class coefficient = 1;
  // Stops above k = 1, where the division by k − 1 would be by zero. csc³ gives −1/2·s^(−2)·c +
  // 1/2·log((1 − c)/s), an integral in u that the caller still divides by a.
  for (; k >= 3; k -= 2) {
    const mpq_class factor = coefficient / (k - 1) * (is_sin ? -1 : 1);
    terms.push_back(p.mul({p.from_rational(factor), p.pow(head, p.integer_i64(1 - k)), tail}));
    coefficient = coefficient * (k - 2) / (k - 1);
  }
  ExprId base;
  if (k == 2) base = is_sin ? p.mul({minus_one, c, p.pow(s, minus_one)}) : p.mul({s, p.pow(c, minus_one)});
  else if (is_sin) base = p.func("log", {p.mul({p.add({one, p.mul({minus_one, c})}), p.pow(s, minus_one)})});
  else base = p.func("log", {p.mul({p.add({one, s}), p.pow(c, minus_one)})});
  terms.push_back(p.mul({p.from_rational(coefficient), base}));
  return p.add(std::move(terms));
}

// A call of one argument raised to an integer n, directly or as (call^m)^n
// (the shape a reciprocal leaves under a power); the exponent m·n is exact.
struct CallPower {
  const node::Func* call;
  mpz_class n;
};
std::optional<CallPower> call_power(ExprId f, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w) return std::nullopt;
  const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
  if (!k) return std::nullopt;
  mpz_class n = k->value.inner;
  ExprId base = without_unit_factors(w->base, pool);
  if (const auto* inner = std::get_if<node::Pow>(&pool.node(base))) {
    const auto* m = std::get_if<node::Integer>(&pool.node(inner->exp));
    if (!m) return std::nullopt;
    // Exponents multiply freely because both are integers: (sin(u)^−1)^3 is read as n = −3.
    n *= m->value.inner;
    base = inner->base;
  }
  const auto* call = std::get_if<node::Func>(&pool.node(base));
  if (!call || call->args.size() != 1) return std::nullopt;
  return CallPower{call, std::move(n)};
}

}  // namespace

ExprId without_unit_factors(ExprId e, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return e;
  const ExprId one = pool.integer_i32(1);
  std::optional<ExprId> kept;
  for (ExprId c : m->children) {
    if (c == one) continue;
    // A second factor other than 1 makes this a genuine product, returned unchanged; so is a
    // product of ones alone, where kept stays empty.
    if (kept) return e;
    kept = c;
  }
  return kept.value_or(e);
}

StrategyOutcome trig_power_rule(ExprId f, ExprId x, ExprPool& pool) {
  auto cp = call_power(f, pool);
  if (!cp) return Declined{};
  const node::Func& call = *cp->call;
  auto lin = linear_form(call.args[0], x, pool);
  if (!lin) return Declined{};
  const mpz_class& n = cp->n;
  const bool sin_or_cos = head_from_name(call.name) == Head::sin || head_from_name(call.name) == Head::cos;
  std::optional<ExprId> F;
  std::string_view step = "trig_power_rule";
  if (sin_or_cos && n >= 2) {
    // Compared as a big integer before get_si, so the conversion cannot truncate; the reciprocal
    // branch bounds n in its own condition.
    if (n > kMaxTrigPower) {
      return IntegrationError::not_implemented("trigonometric power " + n.get_str() + " exceeds the limit " +
                                               std::to_string(kMaxTrigPower));
    }
    F = reduction(head_from_name(call.name) == Head::sin, call.args[0], lin->a, x, n.get_si(), pool);
  } else if (sin_or_cos && n <= -1 && n >= -kMaxReciprocalTrigPower) {
    F = divide(pool, reciprocal_power(head_from_name(call.name) == Head::sin, call.args[0], -n.get_si(), pool), lin->a);
    step = "int_reciprocal_trig_power";
  } else if (head_from_name(call.name) == Head::tan && n == 2) {
    F = pool.add({divide(pool, pool.func("tan", {call.args[0]}), lin->a), pool.mul({pool.integer_i32(-1), x})});
    step = "int_trig_reciprocal_sq";
  } else if (n == -2 && (head_from_name(call.name) == Head::cosh || head_from_name(call.name) == Head::sinh)) {
    // sech² u → tanh u; csch² u → −cosh u/sinh u.
    const ExprId u = call.args[0];
    F = head_from_name(call.name) == Head::cosh ? pool.func("tanh", {u})
                            : pool.mul({pool.integer_i32(-1), pool.func("cosh", {u}), pool.pow(pool.func("sinh", {u}), pool.integer_i32(-1))});
    F = divide(pool, *F, lin->a);
    step = "int_trig_reciprocal_sq";
  } else if (head_from_name(call.name) == Head::tanh && n == 2) {
    F = pool.add({x, pool.mul({pool.integer_i32(-1), divide(pool, pool.func("tanh", {call.args[0]}), lin->a)})});
    step = "int_trig_reciprocal_sq";
  }
  // F is still empty for n = 0 and n = 1, and for sine or cosine powers below
  // −kMaxReciprocalTrigPower.
  if (!F) return Declined{};
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("trigonometric power: the candidate failed verification");
  }
  return DerivedExpr{{RewriteStep{step, f, *F, coefficient_conditions(lin->a, pool)}}, *F};
}

}  // namespace quorvane
