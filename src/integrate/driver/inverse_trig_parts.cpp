#include "integrate/driver/inverse_trig_parts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "derivative/diff.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// g′(u) for the inverse functions the rule takes.
std::optional<ExprId> inverse_derivative(Head name, ExprId u, ExprPool& p) {
  const ExprId one = p.integer_i32(1);
  const ExprId minus_one = p.integer_i32(-1);
  const ExprId u2 = p.pow(u, p.integer_i32(2));
  const ExprId minus_half = p.rational_from_integers(-1, 2);
  if (name == Head::asin) return p.pow(p.add({one, p.mul({minus_one, u2})}), minus_half);
  if (name == Head::acos) return p.mul({minus_one, p.pow(p.add({one, p.mul({minus_one, u2})}), minus_half)});
  if (name == Head::atan) return p.pow(p.add({one, u2}), minus_one);
  if (name == Head::asinh) return p.pow(p.add({u2, one}), minus_half);
  // 1/(√(u − 1)·√(u + 1)), not (u² − 1)^(−1/2): the sign differs for u < −1.
  if (name == Head::acosh) {
    const ExprId roots = p.mul({p.func("sqrt", {p.add({u, minus_one})}), p.func("sqrt", {p.add({u, one})})});
    return p.pow(roots, minus_one);
  }
  if (name == Head::atanh) return p.pow(p.add({one, p.mul({minus_one, u2})}), minus_one);
  return std::nullopt;
}

// g′(u) of asin, acos, asinh for u = p/q a rational function with a
// non-constant q: ±(1 ∓ u²)^(−1/2) = ±sgn(q)·q/√D with D = q² ∓ p², a
// polynomial radicand the algebraic stage takes. The remainder is integrated
// with ±q/√D (`derivative`) and its antiderivative multiplied by
// sgn(q) = √D/(q·√(1 ∓ u²)) (`sign`), constant on every interval where g(u)
// is real and q ≠ 0.
struct RationalArgumentRoot {
  ExprId derivative;
  ExprId sign;
};

std::optional<RationalArgumentRoot> rational_argument_root(Head name, ExprId u, ExprId x, ExprPool& p) {
  if (name != Head::asin && name != Head::acos && name != Head::asinh) return std::nullopt;
  auto parts = cancel_parts(p, u, {x});
  if (!parts || is_free_of(parts->second, x, p)) return std::nullopt;
  const auto [num, den] = *parts;
  const ExprId two = p.integer_i32(2), minus_one = p.integer_i32(-1), minus_half = p.rational_from_integers(-1, 2);
  const bool circular = name != Head::asinh;
  const ExprId num2 = circular ? p.mul({minus_one, p.pow(num, two)}) : p.pow(num, two);
  const ExprId D = simplify(p.add({p.pow(den, two), num2}), p).value;
  const ExprId u2 = circular ? p.mul({minus_one, p.pow(u, two)}) : p.pow(u, two);
  const ExprId one_minus = p.add({p.integer_i32(1), u2});
  ExprId derivative = p.mul({den, p.pow(D, minus_half)});
  if (name == Head::acos) derivative = p.mul({minus_one, derivative});
  const ExprId sign = p.mul({p.func("sqrt", {D}), p.pow(den, minus_one), p.pow(one_minus, minus_half)});
  return RationalArgumentRoot{derivative, sign};
}

// A failed sub-integral makes the rule decline; a budget stop stays an error.
StrategyOutcome lifted(IntegrationResult r) { return declined_unless_budget(lift(std::move(r))); }

// The largest power of asin or acos the substitution takes, and the largest
// polynomial degree with it (each term keeps at most eight sines and cosines).
constexpr int64_t kMaxInversePower = 12;
constexpr int64_t kMaxSubstitutedDegree = 7;

// ∫ P(x)·g(u)^n dx, g = asin or acos, u = a·x + b: with t = g(u), u = sin t
// (cos t) on the principal branch, so that √(1 − u²) = cos t (sin t) ≥ 0, the
// integral is ±(1/a)∫P((sin t − b)/a)·t^n·cos t dt (sin t), a polynomial in
// t times sines and cosines; written back with t = g(u).
StrategyOutcome inverse_power_substitution(ExprId f, ExprId P, const node::Func& g, int64_t n, const LinearForm& lin,
                                           ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const bool is_asin = head_from_name(g.name) == Head::asin;
  const ExprId t = pool.symbol("__inverse_t", Domain::Real);
  const ExprId s = pool.func(is_asin ? "sin" : "cos", {t});
  const ExprId ds = is_asin ? pool.func("cos", {t}) : pool.mul({pool.integer_i32(-1), pool.func("sin", {t})});
  const ExprId shifted = pool.add({s, pool.mul({pool.integer_i32(-1), lin.b})});
  const ExprId x_of_t = divide(pool, shifted, lin.a);
  auto expanded = cancel(pool, subs(P, SubsMap{{x, x_of_t}}, pool), {});
  if (!expanded) return Declined{};
  std::vector<ExprId> monomials{*expanded};
  if (const auto* sum = std::get_if<node::Add>(&pool.node(*expanded))) monomials = sum->children;
  const ExprId rest = pool.mul({pool.pow(t, pool.integer_i64(n)), ds, pool.pow(lin.a, pool.integer_i32(-1))});
  std::vector<ExprId> terms;
  for (ExprId m : monomials) terms.push_back(pool.mul({m, rest}));
  StrategyOutcome inner = lifted(ctx.integrate(pool.add(std::move(terms)), t));
  auto* d = std::get_if<DerivedExpr>(&inner);
  if (!d) return inner;
  const ExprId call = pool.func(g.name, {g.args[0]});
  // The cofunction of t is √(1 − u²) on the principal branch.
  const ExprId u2 = pool.pow(g.args[0], pool.integer_i32(2));
  const ExprId root = pool.func("sqrt", {pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), u2})})});
  const ExprId cofunction = pool.func(is_asin ? "cos" : "sin", {t});
  const ExprId F = subs(d->value, SubsMap{{s, g.args[0]}, {cofunction, root}, {t, call}}, pool);
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"int_inverse_trig_ibp", f, F, coefficient_conditions(lin.a, pool)}}, F};
}

}  // namespace

StrategyOutcome inverse_trig_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (ctx.inverse_trig_parts_open) return Declined{};
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else factors = {f};
  std::optional<std::size_t> at;
  std::optional<ExprId> derivative;
  int64_t power = 1;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    ExprId e = factors[i];
    int64_t n = 1;
    if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (!k || k->value.inner < 2 || k->value.inner > kMaxInversePower) continue;
      n = k->value.inner.get_si();
      e = w->base;
    }
    const auto* c = std::get_if<node::Func>(&pool.node(e));
    if (!c || c->args.size() != 1 || is_free_of(e, x, pool)) continue;
    auto d = inverse_derivative(pool.head(e), c->args[0], pool);
    if (!d) continue;
    if (at) return Declined{};
    at = i;
    derivative = d;
    power = n;
  }
  if (!at) return Declined{};
  const ExprId call = power == 1 ? factors[*at] : std::get<node::Pow>(pool.node(factors[*at])).base;
  const node::Func& g = std::get<node::Func>(pool.node(call));
  const ExprId u = g.args[0];
  auto lin = linear_form(u, x, pool);
  // A non-linear argument (asin(1/(c·x))) goes by parts too when it comes
  // alone: u′·g′(u) is algebraic, and the remainder is the driver's.
  if (!lin && power > 1) return Declined{};
  factors.erase(factors.begin() + static_cast<std::ptrdiff_t>(*at));
  const ExprId P = by_parts::product_of_factors(factors, pool);
  auto degree = polynomial_degree_bound(P, x, pool);
  if (!degree) return Declined{};
  if (*degree > kMaxByPartsDegree) {
    return IntegrationError::not_implemented("by parts: polynomial factor of degree " + degree->get_str() +
                                             " exceeds the limit " + std::to_string(kMaxByPartsDegree));
  }
  ContextSetting open(ctx.inverse_trig_parts_open, true);
  if (power > 1) {
    if ((head_from_name(g.name) != Head::asin && head_from_name(g.name) != Head::acos) || *degree > kMaxSubstitutedDegree) return Declined{};
    return inverse_power_substitution(f, P, g, power, *lin, x, ctx);
  }
  StrategyOutcome q = lifted(ctx.integrate(P, x));
  auto* Q = std::get_if<DerivedExpr>(&q);
  if (!Q) return q;
  ExprId du;
  if (lin) {
    du = lin->a;
  } else {
    auto d = diff(u, x, pool);
    if (!d) return Declined{};
    du = simplify(d->value, pool).value;
  }
  const auto root = lin ? std::nullopt : rational_argument_root(pool.head(call), u, x, pool);
  const ExprId remainder = root ? pool.mul({Q->value, du, root->derivative}) : pool.mul({Q->value, du, *derivative});
  StrategyOutcome rem = lifted(ctx.integrate(remainder, x));
  auto* R = std::get_if<DerivedExpr>(&rem);
  if (!R) return rem;
  const ExprId G = root ? pool.mul({root->sign, R->value}) : R->value;
  const ExprId F = pool.add({pool.mul({Q->value, call}), pool.mul({pool.integer_i32(-1), G})});
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  std::vector<RewriteStep> steps = std::move(Q->steps);
  extend_steps(steps, std::move(R->steps));
  push_step(steps, RewriteStep{"int_inverse_trig_ibp", f, F, lin ? coefficient_conditions(lin->a, pool) : std::vector<SideCondition>{}});
  return DerivedExpr{std::move(steps), F};
}

}  // namespace quorvane
