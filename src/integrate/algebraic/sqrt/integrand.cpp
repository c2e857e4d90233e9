#include "integrate/algebraic/sqrt/integrand.hpp"

#include <optional>
#include <utility>

#include "budget/budget.hpp"
#include "integrate/algebraic/elliptic/output.hpp"
#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "integrate/algebraic/sqrt/decompose.hpp"
#include "integrate/algebraic/sqrt/linear.hpp"
#include "integrate/algebraic/sqrt/quadratic.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kNotOneGenerator =
    "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not supported";
constexpr std::string_view kNoDecomposition =
    "could not decompose integrand into A(x) + B(x)·sqrt(P(x)); expression structure is not supported";

// The radicand of g when g is sqrt(P) or P^(1/2).
std::optional<ExprId> radicand_of(ExprId g, const ExprPool& pool) {
  const ExprData& node = pool.node(g);
  if (const auto* c = std::get_if<node::Func>(&node)) {
    if (pool.head(g) == Head::sqrt && c->args.size() == 1) return c->args[0];
    return std::nullopt;
  }
  const auto* w = std::get_if<node::Pow>(&node);
  if (!w) return std::nullopt;
  const auto* r = std::get_if<node::Rational>(&pool.node(w->exp));
  if (!r || r->value.inner != mpq_class(1, 2)) return std::nullopt;
  return w->base;
}

enum class RadicandClass : uint8_t { Constant, Linear, Quadratic, General };

// The degree of P from its tree, else from its integer coefficients.
RadicandClass classify(ExprId p, ExprId x, const ExprPool& pool) {
  std::optional<int64_t> degree;
  if (auto d = syntactic_degree(p, x, pool); d && *d <= 2) {
    degree = *d;
  } else if (!d) {
    if (auto c = radicand_integer_coeffs(p, x, pool)) degree = c->empty() ? 0 : int64_t(c->size()) - 1;
  }
  if (!degree || *degree > 2) return RadicandClass::General;
  return static_cast<RadicandClass>(*degree);
}

// ∫ h dx through the driver, its steps kept. h is one part of the integrand:
// a verdict on it is none on the whole, whose other part may cancel it
// (e^(x²) − e^(x²)·√(x⁴ + 2x² + 1)/(x² + 1) is 0), so it becomes a refusal.
std::expected<ExprId, IntegrationError> integral_of(ExprId h, ExprId x, IntegrationContext& ctx,
                                                    std::vector<RewriteStep>& steps) {
  IntegrationResult r = ctx.integrate(h, x);
  if (auto* e = std::get_if<IntegrationError>(&r)) {
    if (e->kind == IntegrationError::Kind::NotImplemented) return std::unexpected(std::move(*e));
    return std::unexpected(IntegrationError::not_implemented("∫ " + message_text(ctx.pool, h) + ": " + e->message() +
                                                             "; a verdict on one part of the integrand is none on the whole"));
  }
  auto& d = std::get<DerivedExpr>(r);
  extend_steps(steps, std::move(d.steps));
  return d.value;
}

std::expected<ExprId, IntegrationError> radical_part(ExprId b, ExprId p, ExprId g, ExprId x, IntegrationContext& ctx,
                                                     std::vector<RewriteStep>& steps) {
  if (is_exact_zero(b, ctx.pool)) return ctx.pool.integer_i32(0);
  budget_poll();
  switch (classify(p, x, ctx.pool)) {
    case RadicandClass::Constant: return alg_sqrt_const(b, g, x, ctx, steps);
    case RadicandClass::Linear: return integrate_sqrt_linear(b, p, g, x, ctx.pool, steps);
    case RadicandClass::Quadratic: return integrate_sqrt_quadratic(b, p, g, x, ctx.pool, steps);
    case RadicandClass::General: return sqrt_general_route(b, p, g, x, ctx.pool, steps);
  }
  return sqrt_general_route(b, p, g, x, ctx.pool, steps);
}

// ∫ B·√P through Legendre's elliptic integrals (P of degree 3 or 4), first
// kind before the general ansatz. The answer holds on its reduction's
// interval only, which its step states.
std::optional<DerivedExpr> genus_one_output(ExprId f, ExprId a, ExprId b, ExprId p, ExprId x, ExprPool& pool) {
  const CertificationOptions options = points_only_certification(3);
  std::string_view rule = "genus1_elliptic_firstkind_output";
  auto found = elliptic_first_kind_output(a, b, p, x, pool, options);
  if (!found) {
    rule = "genus1_elliptic_higherkind_output";
    found = elliptic_higher_kind_output(a, b, p, x, pool, options);
  }
  if (!found) return std::nullopt;
  DerivedExpr v = simplify(found->value, pool);
  std::vector<RewriteStep> steps = std::move(v.steps);
  push_step(steps, RewriteStep{rule, f, v.value, std::move(found->interval)});
  return DerivedExpr{std::move(steps), v.value};
}

}  // namespace

std::expected<ExprId, IntegrationError> alg_sqrt_const(ExprId b, ExprId g, ExprId x, IntegrationContext& ctx,
                                                       std::vector<RewriteStep>& steps) {
  auto F = integral_of(b, x, ctx, steps);
  if (!F) return F;
  const ExprId v = ctx.pool.mul({g, *F});
  push_step(steps, RewriteStep{"alg_sqrt_const", b, v, {}});
  return v;
}

StrategyOutcome algebraic_risch(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const std::vector<ExprId> generators = collect_sqrt_generators(f, pool);
  std::optional<ExprId> p;
  if (generators.size() == 1) p = radicand_of(generators[0], pool);
  if (!p) return IntegrationError::not_implemented(std::string(kNotOneGenerator));
  const ExprId g = generators[0];
  auto pair = decompose_sqrt_integrand(f, g, *p, pool);
  if (!pair) return IntegrationError::not_implemented(std::string(kNoDecomposition));
  const ExprId a = simplify(pair->first, pool).value;
  budget_poll();
  const ExprId b = simplify(pair->second, pool).value;
  // A genus-one answer free of elliptic integrals is an algebraic or
  // logarithmic part, which the exact routes below give without the fitted
  // answer's interval; it is kept for when they refuse.
  std::optional<DerivedExpr> fitted;
  if (!is_exact_zero(b, pool)) {
    fitted = genus_one_output(f, a, b, *p, x, pool);
    if (fitted && has_elliptic_integral(fitted->value, pool)) return std::move(*fitted);
  }

  std::vector<RewriteStep> steps;
  ExprId fa = pool.integer_i32(0);
  if (!is_exact_zero(a, pool)) {
    auto F = integral_of(a, x, ctx, steps);
    if (!F) return std::move(F.error());
    fa = *F;
  }
  auto fb = radical_part(b, *p, g, x, ctx, steps);
  if (!fb) {
    const bool refused = fb.error().kind == IntegrationError::Kind::NotImplemented && !is_budget_failure(fb.error());
    if (fitted && refused) return std::move(*fitted);
    return std::move(fb.error());
  }

  ExprId sum;
  if (is_exact_zero(fa, pool)) {
    sum = *fb;
  } else if (is_exact_zero(*fb, pool)) {
    sum = fa;
  } else {
    sum = pool.add({fa, *fb});
  }
  DerivedExpr v = simplify(sum, pool);
  extend_steps(steps, std::move(v.steps));
  push_step(steps, RewriteStep{"algebraic_risch", f, v.value, {}});
  return DerivedExpr{std::move(steps), v.value};
}

}  // namespace quorvane
