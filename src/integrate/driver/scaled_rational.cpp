/*
 * Integrates a rational function that is homogeneous in x and one parameter s by scaling s away.
 * If f(s·t; s) = s^k·f(t; 1), then x = s·t turns the integral into s^(k+1)·H(x/s), where H is the
 * integral of f with s set to 1. The degree k is found from floating-point samples, so it only
 * proposes an answer, which must then pass the gate. Parameters are tried in turn until one gives
 * a result.
 */
#include "integrate/driver/scaled_rational.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Parameters tried as the scale; the homogeneity test costs two evaluations each.
constexpr std::size_t kMaxScaleCandidates = 3;
// The scaling degree is read off numerically and must be a small integer.
constexpr double kMaxScalingDegree = 64;

// Sums, products, integer powers, symbols and numbers only, depending on x.
bool is_rational_expression(ExprId f, const ExprPool& pool) {
  // The walk returns true at the first node that does not fit, hence the negation. Exponents must
  // be Integer nodes, so x^n with a symbol n is refused, as is x^(1/2).
  return !walk_dag(f, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    switch (kind_of(d)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational: return false;
      case NodeKind::Add:
      case NodeKind::Mul: for_each_child(d, Children::Operands, enter); return false;
      case NodeKind::Pow: {
        const auto& w = std::get<node::Pow>(d);
        if (kind_of(pool.node(w.exp)) != NodeKind::Integer) return true;
        enter(w.base);
        return false;
      }
      default: return true;
    }
  });
}

// f(s·t; s)/f(t; 1) at t = t0, s = s0, the other parameters at fixed values.
std::optional<double> scaling_ratio(ExprId f, ExprId x, ExprId s, const std::vector<ExprId>& params, int t_num, int s_num,
                                    ExprPool& pool) {
  SubsMap others;
  int k = 0;
  // The other parameters get 1.3, 1.7, 2.1 and so on, the same values in both evaluations, so that
  // only x and s change between them.
  for (ExprId p : params)
    if (p != s) others.emplace(p, pool.rational_from_integers(mpz_class(13 + 4 * k++), mpz_class(10)));
  const ExprId t0 = pool.rational_from_integers(mpz_class(t_num), mpz_class(100));
  const ExprId s0 = pool.rational_from_integers(mpz_class(s_num), mpz_class(10));
  SubsMap scaled = others, unit = others;
  scaled.emplace(x, pool.mul({s0, t0}));
  scaled.emplace(s, s0);
  unit.emplace(x, t0);
  unit.emplace(s, pool.integer_i32(1));
  const auto a = finite_value_f64(subs(f, scaled, pool), pool);
  const auto b = finite_value_f64(subs(f, unit, pool), pool);
  if (!a || !b || *b == 0 || *a == 0) return std::nullopt;
  return *a / *b;
}

// The integer k with f(s·t; s) = s^k·f(t; 1) at two sample points, or none.
std::optional<int64_t> scaling_degree(ExprId f, ExprId x, ExprId s, const std::vector<ExprId>& params, ExprPool& pool) {
  const auto r1 = scaling_ratio(f, x, s, params, 61, 17, pool);
  const auto r2 = scaling_ratio(f, x, s, params, 137, 23, pool);
  if (!r1 || !r2 || *r1 <= 0 || *r2 <= 0) return std::nullopt;
  // The bases 1.7 and 2.3 are the scales 17/10 and 23/10 passed above and must change with them.
  // For 1/(x² + s²) the first ratio is 1/2.89, and log(1/2.89)/log(1.7) = −2.
  const double k1 = std::log(*r1) / std::log(1.7), k2 = std::log(*r2) / std::log(2.3);
  const double k = std::round(k1);
  // Both samples are held against the same integer k, so a function that looks like a power of s
  // at one point only is refused.
  if (std::abs(k) > kMaxScalingDegree || std::abs(k1 - k) > 1e-9 || std::abs(k2 - k) > 1e-9) return std::nullopt;
  return static_cast<int64_t>(k);
}

}  // namespace

StrategyOutcome scaled_rational_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!is_rational_expression(f, pool)) return Declined{};
  std::vector<ExprId> params;
  collect_parameters(f, x, x, pool, params);
  if (params.empty()) return Declined{};
  const ExprId t = pool.symbol("__scaled_t", Domain::Real);
  for (std::size_t i = 0; i < params.size() && i < kMaxScaleCandidates; ++i) {
    budget_poll();
    const ExprId s = params[i];
    const auto k = scaling_degree(f, x, s, params, pool);
    if (!k) continue;
    const ExprId h = simplify(subs(f, SubsMap{{x, t}, {s, pool.integer_i32(1)}}, pool), pool).value;
    StrategyOutcome inner = declined_unless_budget(lift(ctx.integrate(h, t)));
    auto* H = std::get_if<DerivedExpr>(&inner);
    if (!H) {
      // An error that is still an error here ends the rule; a plain decline moves on to the next
      // parameter.
      if (std::holds_alternative<IntegrationError>(inner)) return inner;
      continue;
    }
    const ExprId back = subs(H->value, SubsMap{{t, divide(pool, x, s)}}, pool);
    // The extra power of s comes from dx = s·dt. For 1/(x² + s²), k = −2 and H = atan(t), so F =
    // s^(−1)·atan(x/s).
    const ExprId F = simplify(pool.mul({pool.pow(s, pool.integer_i64(*k + 1)), back}), pool).value;
    StrategyOutcome r = declined_unless_budget(
        gated(F, f, x, pool, "u_substitution", std::move(H->steps), coefficient_conditions(s, pool)));
    // A candidate the gate declines does not end the search; the next parameter may still work.
    if (!std::holds_alternative<Declined>(r)) return r;
  }
  return Declined{};
}

}  // namespace quorvane
