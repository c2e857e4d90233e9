#include "integrate/algebraic/mod.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/parametrize/arcsine.hpp"
#include "integrate/algebraic/parametrize/euler.hpp"
#include "integrate/algebraic/parametrize/genus_zero.hpp"
#include "integrate/algebraic/parametrize/nested.hpp"
#include "integrate/algebraic/radical_tests_simple_risch.hpp"
#include "integrate/algebraic/substitution/binomial_ratio.hpp"
#include "integrate/algebraic/substitution/reciprocal.hpp"
#include "integrate/algebraic/sqrt/integrand.hpp"
#include "integrate/algebraic/sqrt/square_factor.hpp"
#include "integrate/algebraic/substitution/generator_subst.hpp"
#include "integrate/algebraic/substitution/pullback.hpp"
#include "integrate/algebraic/substitution/subst.hpp"

namespace quorvane {

namespace {

// The two substitutions of choose_substitution, in the order they are tried.
constexpr AlgebraicStrategy kRationalising = &integrate_rationalizing_substitution;
constexpr AlgebraicStrategy kGeneratorSubstitution = &integrate_generator_substitution;

bool is_budget_stop(const StrategyOutcome& r) {
  const auto* e = std::get_if<IntegrationError>(&r);
  return e && is_budget_failure(*e);
}

// Where an answer must have a value whenever the integrand has one.
constexpr std::array<double, 5> kDefinedCheckPoints = {0.0, 1e-3, -1e-3, 0.5, -0.5};

// Whether F has a finite value at every check point where f has one.
bool defined_where_integrand_is(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  for (double p : kDefinedCheckPoints) {
    const F64Bindings at{{x, p}};
    const auto v = try_eval_f64(f, at, pool);
    if (!v || !std::isfinite(*v)) continue;
    const auto c = try_eval_f64(F, at, pool);
    if (!c || !std::isfinite(*c)) return false;
  }
  return true;
}

// The square-root integrator; where its answer has no value at a point where
// the integrand has one, the power pullback's answer instead when it has
// one. x/√(x⁴ + 1) on the genus-one curve gets a logarithm of a quotient with
// x⁻² inside, undefined at 0 and cancelling to nothing near it, where
// ½·∫du/√(u² + 1) gives ½·asinh(x²).
StrategyOutcome square_root_integrator(ExprId f, ExprId x, IntegrationContext& ctx) {
  StrategyOutcome r = algebraic_risch(f, x, ctx);
  const auto* d = std::get_if<DerivedExpr>(&r);
  if (!d || defined_where_integrand_is(d->value, f, x, ctx.pool)) return r;
  budget_poll();
  StrategyOutcome pulled = power_pullback(f, x, ctx);
  if (std::holds_alternative<DerivedExpr>(pulled) || is_budget_stop(pulled)) return pulled;
  return r;
}

// The cascade in its fixed order. The square-root integrator is one row: it
// keeps nothing between calls, so a second run after the substitutions would
// only repeat the refusal already held.
constexpr std::array<CascadeRow, 13> kCascade = {{
    {&integrate_genus0_parametrize, OnOutcome::Ends},
    {&integrate_nested_radicals, OnOutcome::Ends},
    {&integrate_binomial_ratio, OnOutcome::Ends},
    {&simple_radical_risch, OnOutcome::RadicalVerdictIsRefusal},
    {&integrate_arcsin_quadratic, OnOutcome::Ends},
    {&integrate_square_factor_radical, OnOutcome::Ends},
    {&square_root_integrator, OnOutcome::HoldsRefusal},
    {&integrate_reciprocal_substitution, OnOutcome::Ends},
    {&integrate_genus0_euler, OnOutcome::Ends},
    {&integrate_genus0_euler_general, OnOutcome::Ends},
    {&integrate_genus0_euler_conic_point, OnOutcome::Ends},
    {&choose_substitution, OnOutcome::Ends},
    {&power_pullback, OnOutcome::LastResort},
}};

IntegrationResult as_result(StrategyOutcome&& r) {
  if (auto* d = std::get_if<DerivedExpr>(&r)) return std::move(*d);
  return std::move(std::get<IntegrationError>(r));
}

}  // namespace

StrategyOutcome choose_substitution(ExprId f, ExprId x, IntegrationContext& ctx) {
  StrategyOutcome rationalising = kRationalising(f, x, ctx);
  if (std::holds_alternative<DerivedExpr>(rationalising) || is_budget_stop(rationalising)) return rationalising;
  budget_poll();
  StrategyOutcome generator = kGeneratorSubstitution(f, x, ctx);
  if (std::holds_alternative<DerivedExpr>(generator) || is_budget_stop(generator)) return generator;
  if (std::holds_alternative<Declined>(rationalising)) return generator;
  return rationalising;
}

IntegrationResult run_algebraic_cascade(std::span<const CascadeRow> rows, ExprId f, ExprId x, IntegrationContext& ctx) {
  std::optional<IntegrationError> held;
  bool radical_verdict_held = false;
  for (const CascadeRow& row : rows) {
    budget_poll();
    if (row.on == OnOutcome::LastResort && !held) continue;
    StrategyOutcome r = row.run(f, x, ctx);
    if (std::holds_alternative<Declined>(r)) continue;
    // A budget stop ends the cascade whichever row met it.
    if (is_budget_stop(r)) return as_result(std::move(r));
    auto* e = std::get_if<IntegrationError>(&r);
    switch (row.on) {
      case OnOutcome::Ends: return as_result(std::move(r));
      case OnOutcome::RadicalVerdictIsRefusal:
        // Without a logarithmic part the verdict proves nothing, and the
        // substitutions below may still rationalise the integrand
        // (1/(x·(1 + x²)^(1/4)) under u = x², t⁴ = 1 + u).
        if (e && e->kind == IntegrationError::Kind::NonElementary) {
          held = IntegrationError::not_implemented(
              "simple-radical route: " + e->text +
              " — reported without a logarithmic-part analysis, so it is a decline, not a proof of non-elementarity");
          radical_verdict_held = true;
          continue;
        }
        return as_result(std::move(r));
      case OnOutcome::HoldsRefusal:
        if (e && e->kind == IntegrationError::Kind::NotImplemented) {
          // The simple-radical verdict says more than a later row's refusal.
          if (!radical_verdict_held) held = std::move(*e);
          continue;
        }
        return as_result(std::move(r));
      case OnOutcome::LastResort:
        if (!e) return as_result(std::move(r));
        continue;
    }
  }
  if (held) return std::move(*held);
  return IntegrationError::not_implemented("no strategy of the algebraic integrator applies");
}

IntegrationResult integrate_algebraic(ExprId f, ExprId x, IntegrationContext& ctx) {
  return run_algebraic_cascade(kCascade, f, x, ctx);
}

}  // namespace quorvane
