#include "integrate/driver/parametric_substitutions.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// ∫h du for the changed integrand, written back by `back` (u ↦ its value in
// x) and gated against f.
StrategyOutcome changed_variable(ExprId h, ExprId u, ExprId back, ExprId f, ExprId x, IntegrationContext& ctx,
                                 std::string_view step, std::vector<SideCondition> conditions = {}) {
  ExprPool& pool = ctx.pool;
  IntegrationResult inner = ctx.integrate(simplify(h, pool).value, u);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  DerivedExpr& d = std::get<DerivedExpr>(inner);
  const SubsMap map{{u, back}};
  const ExprId F = simplify(subs(d.value, map, pool), pool).value;
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // The inner steps' conditions are about u: stated in x.
  for (RewriteStep& s : d.steps)
    for (SideCondition& c : s.side_conditions) c.expr = subs(c.expr, map, pool);
  push_step(d.steps, RewriteStep{step, f, F, std::move(conditions)});
  return DerivedExpr{std::move(d.steps), F};
}

std::vector<std::size_t> nonzero_indices(const XPoly& p) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < p.c.size(); ++k)
    if (!Field::zero(p.c[k])) out.push_back(k);
  return out;
}

}  // namespace

StrategyOutcome parametric_power_substitution_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::optional<XFraction> fraction;
  try {
    fraction = as_x_fraction(f, x, pool, true);
  } catch (const ParametricUnfit&) {
    return Declined{};
  }
  if (!fraction || fraction->denominator.degree() < 3) return Declined{};
  const auto denominator_at = nonzero_indices(fraction->denominator);
  const auto numerator_at = nonzero_indices(fraction->numerator);
  if (numerator_at.empty()) return Declined{};
  // N/D = x^(n₀ − d₀)·N′(x^g)/D′(x^g) when g divides the gaps between the
  // exponents of each; it is x^(g−1) times a rational function of x^g when
  // n₀ − d₀ + 1 is a multiple of g too. The largest such g.
  const std::size_t d0 = denominator_at.front(), n0 = numerator_at.front();
  std::size_t common = 0;
  for (std::size_t k : denominator_at) common = std::gcd(common, k - d0);
  for (std::size_t k : numerator_at) common = std::gcd(common, k - n0);
  const int64_t shift = static_cast<int64_t>(n0) - static_cast<int64_t>(d0) + 1;
  std::size_t g = common;
  for (; g >= 2; --g)
    if (common % g == 0 && shift % static_cast<int64_t>(g) == 0) break;
  if (g < 2) return Declined{};
  const Field& field = fraction->field;
  XPoly M, D;
  for (std::size_t k = d0; k < fraction->denominator.c.size(); k += g) D.c.push_back(fraction->denominator.c[k]);
  for (std::size_t k = n0; k < fraction->numerator.c.size(); k += g) M.c.push_back(fraction->numerator.c[k]);
  const ExprId u = pool.symbol("__power_u", Domain::Real);
  // x^(n₀ − d₀) = x^(g−1)·u^k.
  const int64_t k = shift / static_cast<int64_t>(g) - 1;
  const ExprId h = pool.mul({pool.rational_from_integers(1, static_cast<int64_t>(g)), pool.pow(u, pool.integer_i64(k)),
                             field.expr(field.trimmed(M), u, pool),
                             pool.pow(field.expr(field.trimmed(D), u, pool), pool.integer_i32(-1))});
  return changed_variable(h, u, pool.pow(x, pool.integer_i64(static_cast<int64_t>(g))), f, x, ctx,
                          "parametric_power_substitution");
}

StrategyOutcome parametric_binomial_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::optional<XFraction> fraction;
  try {
    fraction = as_x_fraction(f, x, pool, true);
  } catch (const ParametricUnfit&) {
    return Declined{};
  }
  if (!fraction) return Declined{};
  const XPoly& D = fraction->denominator;
  const auto at = nonzero_indices(D);
  if (at.size() != 2 || at[0] != 0) return Declined{};
  const int64_t n = static_cast<int64_t>(at[1]);
  if (n != 3 && n != 4 && n != 6) return Declined{};
  const Field& field = fraction->field;
  // c^n = R = −d₀/dₙ, so D(c·t) = −d₀·(tⁿ − 1). R is formed in the field,
  // where c·e/(c·e) is 1: R = 1 means the denominator is already a multiple
  // of tⁿ − 1, and the substitution would hand the driver its own integrand
  // again, one nesting level down each time.
  const auto ratio = Coeff::div(Coeff::neg(D.c[0]), D.c[n]);
  if (!ratio || *ratio == field.constant(1)) return Declined{};
  const ExprId d0 = field.expr(D.c[0], pool);
  const ExprId R = field.expr(*ratio, pool);
  const ExprId c = pool.pow(R, pool.rational_from_integers(1, n));
  const ExprId t = pool.symbol("__binomial_t", Domain::Real);
  // N(c·t)·c with c^k = R^(k div n)·c^(k mod n).
  std::vector<ExprId> terms;
  const XPoly& N = fraction->numerator;
  for (std::size_t k = 0; k < N.c.size(); ++k) {
    if (Field::zero(N.c[k])) continue;
    const int64_t j = static_cast<int64_t>(k) + 1;
    terms.push_back(pool.mul({field.expr(N.c[k], pool), pool.pow(R, pool.integer_i64(j / n)),
                              pool.pow(c, pool.integer_i64(j % n)), pool.pow(t, pool.integer_i64(static_cast<int64_t>(k)))}));
  }
  if (terms.empty()) return Declined{};
  CoefficientWriter writer{field, pool, {}};
  writer.divisor(D.c[0]);
  writer.divisor(D.c[n]);
  const ExprId below = pool.mul({pool.integer_i32(-1), d0, pool.add({pool.pow(t, pool.integer_i64(n)), pool.integer_i32(-1)})});
  const ExprId h = pool.mul({pool.add(std::move(terms)), pool.pow(below, pool.integer_i32(-1))});
  return changed_variable(h, t, divide(pool, x, c), f, x, ctx, "parametric_binomial_scaling",
                          std::move(writer.conditions));
}

}  // namespace quorvane
