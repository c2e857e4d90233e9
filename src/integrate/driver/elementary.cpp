

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/driver/by_parts_rules.hpp"
#include "integrate/driver/combined_powers.hpp"
#include "integrate/driver/conjugate_roots.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/exp_trig_parts.hpp"
#include "integrate/expr/inspection.hpp"
#include "integrate/driver/integrand_shape.hpp"
#include "integrate/driver/inverse_trig_parts.hpp"
#include "integrate/driver/root_sum_arguments.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/log_rules.hpp"
#include "integrate/driver/nested_powers.hpp"
#include "integrate/driver/parametric_radicals.hpp"
#include "integrate/driver/parametric_rational.hpp"
#include "integrate/driver/parametric_substitutions.hpp"
#include "integrate/driver/quadratic_radicals.hpp"
#include "integrate/driver/radical_products.hpp"
#include "integrate/driver/scaled_rational.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/driver/special_functions.hpp"
#include "integrate/driver/substitution.hpp"
#include "integrate/driver/symbolic_powers.hpp"
#include "integrate/driver/termwise.hpp"
#include "integrate/driver/trig_linearize.hpp"
#include "integrate/driver/trig_monomials.hpp"
#include "integrate/driver/trig_multiple_angles.hpp"
#include "integrate/driver/trig_powers.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/driver/weierstrass_substitution.hpp"
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include "integrate/rational/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Outcome = StrategyOutcome;

IntegrationError decline(std::string why) { return IntegrationError::not_implemented(std::move(why)); }

// ∫ name(u) du for the calls of the table, u = a·x + b: the antiderivative in x.
std::optional<ExprId> call_antiderivative(Head name, ExprId u, ExprId a, ExprPool& p) {
  auto call = [&](std::string_view g) { return p.func(g, {u}); };
  ExprId F;
  if (name == Head::exp) F = call("exp");
  else if (name == Head::sin) F = negated(p, call("cos"));
  else if (name == Head::cos) F = call("sin");
  else if (name == Head::sinh) F = call("cosh");
  else if (name == Head::cosh) F = call("sinh");
  else if (name == Head::tan) F = negated(p, p.func("log", {call("cos")}));
  else if (name == Head::tanh) F = p.func("log", {call("cosh")});
  else if (name == Head::log) F = p.add({p.mul({u, call("log")}), negated(p, u)});
  else return std::nullopt;
  return divide(p, F, a);
}

// ∫ name(u) du = sign · next(u) for the calls that repeat under integration.
struct CyclicStep {
  Head name;
  std::string_view next;
  int sign;
};
constexpr std::array<CyclicStep, 5> kCyclicCalls = {{
    {Head::exp, "exp", 1}, {Head::sin, "cos", -1}, {Head::cos, "sin", 1}, {Head::sinh, "cosh", 1}, {Head::cosh, "sinh", 1},
}};

// The row of a call that repeats under integration, or none.
const CyclicStep* cyclic_step(Head name) {
  for (const CyclicStep& c : kCyclicCalls)
    if (c.name == name) return &c;
  return nullptr;
}

// c·g with c free of x: c·∫g.
Outcome constant_factor_rule(const node::Mul& m, ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<ExprId> constant, rest;
  for (ExprId c : m.children) (is_free_of(c, x, pool) ? constant : rest).push_back(c);
  if (constant.empty() || rest.empty()) return Declined{};
  const ExprId g = rest.size() == 1 ? rest[0] : pool.mul(rest);
  Outcome inner = [&] {
    const ContextSetting through(ctx.split_calls, ctx.split_calls + 1);
    return lift(ctx.integrate(g, x));
  }();
  auto* d = std::get_if<DerivedExpr>(&inner);
  if (!d) {
    // c·g with c = 0 is elementary: the verdict on g carries over only when c is certainly not 0.
    auto* e = std::get_if<IntegrationError>(&inner);
    if (e && e->kind == IntegrationError::Kind::NonElementary &&
        !std::ranges::all_of(constant, [&](ExprId c) { return is_certainly_nonzero_constant(c, pool); })) {
      const ExprId c = constant.size() == 1 ? constant[0] : pool.mul(constant);
      return decline(e->text + ", unless " + message_text(pool, c) + " is 0");
    }
    return inner;
  }
  constant.push_back(d->value);
  const ExprId F = pool.mul(std::move(constant));
  push_step(d->steps, RewriteStep{"int_constant_multiple_rule", f, F, {}});
  return DerivedExpr{std::move(d->steps), F};
}

// (a·x + b)^n, n free of x: the power rule, or a logarithm for n = −1;
// c^(a·x + b) with c free of x: c^u / (a·log c).
Outcome power_rule(const node::Pow& w, ExprId f, ExprId x, ExprPool& pool) {
  if (is_free_of(w.exp, x, pool)) {
    auto lin = linear_form(w.base, x, pool);
    if (!lin) return Declined{};
    ExprId F;
    std::vector<SideCondition> conditions = coefficient_conditions(lin->a, pool);
    std::string_view step = "int_power_rule";
    if (w.exp == pool.integer_i32(-1)) {
      F = divide(pool, pool.func("log", {w.base}), lin->a);
      step = w.base == x ? "log_rule" : "int_linear_inv";
    } else {
      const ExprId n1 = simplify(pool.add({w.exp, pool.integer_i32(1)}), pool).value;
      if (n1 == pool.integer_i32(0)) return Declined{};
      // A symbolic exponent n: the rule holds for n ≠ −1 only.
      for (const SideCondition& c : coefficient_conditions(n1, pool)) add_fact_once(conditions, c);
      F = divide(pool, pool.pow(w.base, n1), pool.mul({n1, lin->a}));
    }
    return gated(F, f, x, pool, step, {}, std::move(conditions));
  }
  if (!is_free_of(w.base, x, pool)) return Declined{};
  auto lin = linear_form(w.exp, x, pool);
  if (!lin) return Declined{};
  // As exp(u·log c): the form differentiation and the gate understand.
  const ExprId log_c = pool.func("log", {w.base});
  const ExprId F = divide(pool, pool.func("exp", {pool.mul({w.exp, log_c})}), pool.mul({lin->a, log_c}));
  std::vector<SideCondition> conditions = coefficient_conditions(lin->a, pool);
  // A symbolic base c: the rule holds for c ≠ 1 only.
  if (!coefficient_conditions(w.base, pool).empty()) add_fact_once(conditions, SideCondition::non_zero(log_c));
  return gated(F, f, x, pool, "exponential_rule", {}, std::move(conditions));
}

// The step of the call rule: the table's names for sin, cos, exp, log of x
// itself and exp of a linear argument.
std::string_view call_step(Head name, bool of_x) {
  if (of_x && name == Head::sin) return "int_sin";
  if (of_x && name == Head::cos) return "int_cos";
  if (of_x && name == Head::exp) return "int_exp";
  if (of_x && name == Head::log) return "int_log";
  if (name == Head::exp) return "int_exp_linear";
  return "elementary_function_rule";
}

Outcome call_rule(const node::Func& c, ExprId f, ExprId x, ExprPool& pool) {
  auto lin = linear_form(c.args[0], x, pool);
  if (!lin) return Declined{};
  auto F = call_antiderivative(pool.head(f), c.args[0], lin->a, pool);
  if (!F) return Declined{};
  return gated(*F, f, x, pool, call_step(pool.head(f), c.args[0] == x), {}, coefficient_conditions(lin->a, pool));
}

// P·g(u) with P a polynomial and g one of exp, sin, cos, sinh, cosh of a
// linear u: Σ_k (−1)^k P^(k) G_{k+1}, G_{k+1} the (k+1)-fold antiderivative of
// g(u). Built by iteration over the degree, which is measured (exactly)
// before any term is formed.
Outcome repeated_parts_rule(const node::Mul& m, ExprId f, ExprId x, ExprPool& pool) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < m.children.size(); ++i) {
    const node::Func* c = unary_call(m.children[i], pool);
    if (c && cyclic_step(pool.head(m.children[i])) && !is_free_of(m.children[i], x, pool)) {
      if (at) return Declined{};
      at = i;
    }
  }
  if (!at) return Declined{};
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < m.children.size(); ++i)
    if (i != *at) rest.push_back(m.children[i]);
  const ExprId P = rest.size() == 1 ? rest[0] : pool.mul(rest);
  auto degree = polynomial_degree_bound(P, x, pool);
  if (!degree) return Declined{};
  if (*degree > kMaxByPartsDegree) {
    return decline("by parts: polynomial factor of degree " + degree->get_str() + " exceeds the limit " +
                   std::to_string(kMaxByPartsDegree));
  }
  const node::Func& g = *unary_call(m.children[*at], pool);
  auto lin = linear_form(g.args[0], x, pool);
  if (!lin) return Declined{};
  std::vector<ExprId> terms;
  ExprId derivative = P;
  ExprId coefficient = pool.integer_i32(1);  // G_k = coefficient · call
  ExprId call = m.children[*at];
  for (int64_t k = 0; k <= degree->get_si(); ++k) {
    budget_poll();
    const CyclicStep& step = *cyclic_step(pool.head(call));
    coefficient = divide(pool, pool.mul({coefficient, pool.integer_i32(step.sign)}), lin->a);
    call = pool.func(step.next, {g.args[0]});
    const ExprId term = pool.mul({k % 2 == 0 ? pool.integer_i32(1) : pool.integer_i32(-1), derivative, coefficient, call});
    terms.push_back(term);
    auto d = diff(derivative, x, pool);
    if (!d) return Declined{};
    derivative = simplify(d->value, pool).value;
    if (derivative == pool.integer_i32(0)) break;
  }
  const ExprId F = simplify(pool.add(std::move(terms)), pool).value;
  // The table's names: polynomial times sin or cos; c·x·e^x.
  std::string_view step = "repeated_integration_by_parts";
  if (pool.head(m.children[*at]) == Head::sin || pool.head(m.children[*at]) == Head::cos) step = "int_poly_trig_ibp";
  else if (pool.head(m.children[*at]) == Head::exp && g.args[0] == x && *degree == 1 && rest.size() == 1) step = "int_x_exp";
  return gated(F, f, x, pool, step, {}, coefficient_conditions(lin->a, pool));
}

// Which sums over roots an answer may hold where the integrand comes from.
RootSums root_sums_at(IntegrationContext::Nesting mode) {
  switch (mode) {
    case IntegrationContext::Nesting::TopLevel: return RootSums::Allowed;
    case IntegrationContext::Nesting::Parametrised: return RootSums::Expandable;
    case IntegrationContext::Nesting::Substituted: return RootSums::Refused;
  }
  return RootSums::Refused;
}

Outcome rational_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto r = integrate_rational_function(f, x, pool, root_sums_at(ctx.nesting_mode));
  if (!r) {
    if (const auto* b = std::get_if<BudgetError>(&r.error())) throw BudgetExhausted(*b);
    const auto& c = std::get<errors::CodedError>(r.error());
    constexpr std::string_view kPrefix = "integrate: not implemented: ";
    const std::string_view why = std::string_view(c.message).starts_with(kPrefix)
                                     ? std::string_view(c.message).substr(kPrefix.size())
                                     : std::string_view(c.message);
    return decline("rational integration refused (" + c.code + "): " + std::string(why));
  }
  if (!*r) return Declined{};
  // The rational integrator checks its answer by exact differentiation.
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"rothstein_trager", f, **r, {}});
  return DerivedExpr{std::move(steps), **r};
}
Outcome substitution_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  budget_poll();
  auto s = integrate_by_u_substitution(f, x, ctx);
  if (!s) return std::move(s.error());
  if (!*s) return Declined{};
  DerivedExpr D = simplify((*s)->value, pool);
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"u_substitution", f, D.value, std::move((*s)->conditions)});
  extend_steps(steps, std::move(D.steps));
  return DerivedExpr{std::move(steps), D.value};
}
// Bioche's choice for a rational function of sin x and cos x: u = cos x or
// u = sin x before the half angle where f(x)·dx allows it.
Outcome sine_or_cosine_substitution_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!sine_or_cosine_substitution_fits(f, x, ctx.pool)) return Declined{};
  return substitution_rule(f, x, ctx);
}

// Every row of the table has one signature; rules that need neither
// sub-integrals nor the node of f are adapted to it here.
using RuleRow = Outcome (*)(ExprId f, ExprId x, IntegrationContext& ctx);

template <Outcome (*R)(ExprId, ExprId, ExprPool&)>
Outcome on_pool(ExprId f, ExprId x, IntegrationContext& ctx) {
  return R(f, x, ctx.pool);
}

Outcome sum_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  return sum_rule(std::get<node::Add>(ctx.pool.node(f)), f, x, ctx);
}
Outcome constant_factor_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  return constant_factor_rule(std::get<node::Mul>(ctx.pool.node(f)), f, x, ctx);
}
Outcome repeated_parts_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  return repeated_parts_rule(std::get<node::Mul>(ctx.pool.node(f)), f, x, ctx.pool);
}
Outcome power_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  return power_rule(std::get<node::Pow>(ctx.pool.node(f)), f, x, ctx.pool);
}
Outcome log_power_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  return log_power_rule(std::get<node::Pow>(ctx.pool.node(f)), f, x, ctx.pool);
}

bool is_sqrt_call(ExprId f, const ExprPool& pool) {
  return pool.head(f) == Head::sqrt;
}
// √u is u^(1/2): the power rule, and nothing else of the call rows.
Outcome sqrt_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!is_sqrt_call(f, ctx.pool)) return Declined{};
  const node::Pow root{std::get<node::Func>(ctx.pool.node(f)).args[0], ctx.pool.rational_from_integers(1, 2)};
  return power_rule(root, f, x, ctx.pool);
}
Outcome call_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (is_sqrt_call(f, ctx.pool)) return Declined{};
  return call_rule(std::get<node::Func>(ctx.pool.node(f)), f, x, ctx.pool);
}
Outcome call_log_parts_row(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (is_sqrt_call(f, ctx.pool)) return Declined{};
  return log_parts_rule(f, x, ctx);
}

// The rules of each integrand shape, in the order they are tried; every
// shape but a sum then runs kLateRules.
constexpr std::array<RuleRow, 14> kProductRules = {
    &constant_factor_row,
    &combined_powers_rule,
    &on_pool<exp_trig_rule>,
    &repeated_parts_row,
    &on_pool<special_function_rule>,  // the closed special-function forms first: log(x)/(x + q) is a dilogarithm
    &log_parts_rule,
    &log_power_parts_rule,
    &rational_rule,
    &on_pool<parametric_rational_rule>,
    &parametric_power_substitution_rule,
    &parametric_binomial_rule,
    &scaled_rational_rule,
    &polynomial_times_symbolic_power_rule,
    &power_argument_substitution_rule,
};
constexpr std::array<RuleRow, 11> kPowerRules = {
    &power_row,
    &combined_powers_rule,
    &log_power_row,
    &log_power_parts_rule,
    &on_pool<trig_power_rule>,
    &rational_rule,
    &on_pool<parametric_rational_rule>,
    &parametric_power_substitution_rule,
    &parametric_binomial_rule,
    &scaled_rational_rule,
    &power_argument_substitution_rule,
};
constexpr std::array<RuleRow, 3> kCallRules = {&sqrt_row, &call_row, &call_log_parts_row};
constexpr std::array<RuleRow, 1> kVariableRules = {&rational_rule};
constexpr std::array<RuleRow, 1> kSumRules = {&sum_row};

// The rules for any integrand that is not a sum, after those of its node
// kind, u-substitution last.
constexpr std::array<RuleRow, 18> kLateRules = {
    &on_pool<nested_power_rule>,
    &inverse_trig_power_rule,
    &on_pool<quadratic_radical_rule>,
    &radical_product_rule,
    &conjugate_root_denominator_rule,
    &parametric_radical_rule,
    &trig_monomial_rule,  // before the products: one angle's powers have a compact closed form
    &trig_product_rule,
    &trig_multiple_angle_rule,
    &root_sum_argument_rule,  // before by parts, which would join the roots
    &inverse_trig_parts_rule,
    &on_pool<special_function_rule>,  // before substitution: 1/log u is li(u), not Ei(log u)
    &distribution_rule,
    &tangent_rule,  // before the half angle: f(x + π) = f(x) is a rational function of tan x
    &sine_or_cosine_substitution_row,
    &weierstrass_rule,
    &hyperbolic_tangent_rule,
    &substitution_rule,
};

std::span<const RuleRow> shape_rules(IntegrandShape::Tag tag) {
  using Tag = IntegrandShape::Tag;
  switch (tag) {
    case Tag::Sum: return kSumRules;
    case Tag::Product: return kProductRules;
    case Tag::Power: return kPowerRules;
    case Tag::Call: return kCallRules;
    case Tag::Variable: return kVariableRules;
    case Tag::Leaf:
    case Tag::Unsupported: break;
  }
  return {};
}

}  // namespace

IntegrationResult integrate_by_rules(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  budget_poll();
  if (is_free_of(f, x, pool)) {
    const ExprId F = pool.mul({f, x});
    return DerivedExpr{{RewriteStep{"int_constant_rule", f, F, {}}}, F};
  }
  const IntegrandShape::Tag tag = integrand_shape(f, x, pool).tag;
  Outcome out = Declined{};
  auto run = [&](std::span<const RuleRow> rules) {
    for (const RuleRow rule : rules) {
      if (!std::holds_alternative<Declined>(out)) return;
      out = rule(f, x, ctx);
    }
  };
  run(shape_rules(tag));
  if (tag != IntegrandShape::Tag::Sum) run(kLateRules);
  if (std::holds_alternative<Declined>(out)) return decline(basic_rule_decline(f, x, pool));
  if (auto* d = std::get_if<DerivedExpr>(&out)) return std::move(*d);
  return std::move(std::get<IntegrationError>(out));
}

}  // namespace quorvane
